// An open file or socket descriptor that is closed when its owner goes away. Movable,
// not copyable; one thread at a time.
#pragma once

#include <utility>

#include <unistd.h>

namespace zorvane::util {

class FileDescriptor {
  public:
    // Takes over `descriptor`; a negative value owns nothing.
    explicit FileDescriptor(int descriptor = -1) : descriptor_(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept
        : descriptor_(std::exchange(other.descriptor_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }

    [[nodiscard]] int get() const { return descriptor_; }

    // Closes now and reports whether closing succeeded (a late write error shows up here).
    [[nodiscard]] bool close_now() {
        const int result = ::close(std::exchange(descriptor_, -1));
        return result == 0;
    }

  private:
    int descriptor_;
};

}  // namespace zorvane::util
