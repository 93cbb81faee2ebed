// The guard over every write of ours to a file another program may save to
// (an emulator saving to the slot): held from the last look at the file
// until what was written is flushed.
#pragma once

#include <string>

namespace orlen2 {

// The message of a save that found the file open in another program.
extern const char* const kInUse;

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
