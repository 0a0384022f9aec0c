// Keeps the target buildable until its first class lands; remove with the first real source.
