#pragma once

// Has the association library register the maker's archiver for the thirteen archive types.
void registerArchiveAssociations();
