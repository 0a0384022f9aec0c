#pragma once

#include <QByteArray>

#include <sys/types.h>

// Hands a tree to another user, so that a test running as root can act as one that owns it.
namespace TreeOwner {
// Every name below path and path itself given to the user (links themselves, not what they lead to).
bool giveTree(const QByteArray& path, uid_t user);
} // namespace TreeOwner
