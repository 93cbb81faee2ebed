// Byte-addressed access to an existing regular file.
//
// Positions are 1-based: position p is the byte at offset p - 1. Every read
// and write is one positioned byte, so the cost of an operation does not
// depend on the size of the file. The file layer never creates, lengthens or
// shortens a file: a missing name, a position past the end and anything
// that is not a regular file are failures (FileError).
#pragma once

#include <cstdint>
#include <string>

namespace orlen2 {

enum class FileAccess { ReadOnly, ReadWrite };

// Test seam: makes chosen operations of one open file fail, as a full disk
// or a broken device would.
struct FileFaults {
  int failWrite = 0;           // the n-th WriteByteAt of the file fails (1-based); 0: none
  bool failFlush = false;      // Flush fails
  bool failClose = false;      // CloseFile fails (after really closing)
  int shortenBeforeWrite = 0;  // just before the n-th WriteByteAt, another program
  std::uint64_t shortenTo = 0; // ... cuts the file to this many bytes
};

class BinaryFile {
public:
  BinaryFile(BinaryFile&& other) noexcept;
  BinaryFile& operator=(BinaryFile&& other) noexcept;
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;
  ~BinaryFile(); // closes a file still open, quietly

  std::uint8_t ReadByteAt(std::uint64_t position);
  void WriteByteAt(std::uint64_t position, std::uint8_t value);
  // Pushes what was written to stable storage.
  void Flush();
  // Closes the file and reports a failure of the close itself.
  void CloseFile();

  std::uint64_t Size() const { return size_; }
  const std::string& Path() const { return path_; }

private:
  friend BinaryFile OpenBinaryFile(const std::string& path, FileAccess access, FileFaults faults);
  BinaryFile(std::string path, int handle, std::uint64_t size, FileFaults faults);
  [[noreturn]] void Fail(const std::string& reason) const;
  void CheckPosition(std::uint64_t position) const;

  std::string path_;
  int handle_ = -1;
  std::uint64_t size_ = 0;
  FileFaults faults_;
  int writes_ = 0;
};

// Opens an existing regular file. Throws FileError when the name does not
// exist, is not a regular file (directory, FIFO, device), or may not be
// opened with the access asked for.
BinaryFile OpenBinaryFile(const std::string& path, FileAccess access, FileFaults faults = {});

} // namespace orlen2
