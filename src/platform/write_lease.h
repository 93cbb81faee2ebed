// The guard over every write of ours to a file another program may save to
// (an emulator saving to the slot): held from the last look at the file
// until what was written is flushed.
#pragma once

#include "platform/failure.h"

#include <string>

namespace orlen2 {

// The message of a save that found the file open in another program.
extern const char* const kInUse;
// The message of a save refused because no lease keeps other programs out
// of the file (LeaseWithheld), until the player allows it.
extern const char* const kUnguarded;

// A save refused with kUnguarded: the caller may ask the player, and save
// again with such a save allowed.
class UnguardedFile : public FileError {
public:
  explicit UnguardedFile(std::string file);
};

// Whether the system has leases but grants none for the open file `fd`
// (one on a network or FUSE file system, another user's): there no write
// of ours can keep an emulator from saving into the file at the same
// moment. False where the system has no leases at all (Windows), and while
// another program has the file open (the lease of the write says so). A
// lease granted is given up at once. Throws FileError when asking fails.
bool LeaseWithheld(int fd, const std::string& path);

// A write lease on an open file, where the system grants one (Linux, on a
// local disk, for a file of one's own): it is granted only while no other
// program has the file open, and a program that opens the file while it is
// held waits until it is given up. So no program can write the file
// between the last look and the flush, and an emulator that saves meanwhile
// waits, its save landing whole after ours.
class WriteLease {
public:
  // Takes the lease on `fd` (-1: none is asked for). While another program
  // has the file open, a moment's open (a read) is waited out, half a
  // second at most; then it throws FileError (kInUse), nothing written.
  WriteLease(int fd, const std::string& path);
  WriteLease(const WriteLease&) = delete;
  WriteLease& operator=(const WriteLease&) = delete;
  ~WriteLease(); // an open that waited for it goes on

  // Whether the lease is held: false where the system grants none (a
  // network or FUSE file system, another user's file, Windows).
  bool Held() const { return fd_ >= 0; }
  // Whether another program opened the file while the lease was held. One
  // whose open had found the file a moment before may not have come to the
  // lease yet: it is given a moment.
  bool Broken() const;
  // Whether another program opens the file within `ms` milliseconds: one
  // that found the file by its name a moment ago may come to the lease
  // only now, on a busy machine some milliseconds later.
  bool BrokenWithin(int ms) const;

private:
  int fd_ = -1;
};

} // namespace orlen2
