// Raising the soft limit on open files to the hard limit at a program's start.
#pragma once

// A runner thread keeps no descriptor of its own, but what its flow opens does: a database
// connection, the wave file it plays or records, a socket to the keeper of each program it starts.
// With thousands of channels these outgrow the usual soft limit of 1024 open files. Raises the
// soft limit on open files to the hard limit; returns the soft limit in force afterwards (-1 when
// it cannot be read). The process only polls, never select()s, so descriptors past 1024 are safe.
long raiseOpenFileLimit();
