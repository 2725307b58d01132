#pragma once
// Helpers shared by the POSIX implementations of the ports.

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace Posix {

// Paths are the system's bytes. FromNative shows them in the locale's character set where that
// gives the bytes back exactly, and keeps any other byte above 0x7F as the lone surrogate
// U+DC80..U+DCFF; NativePath(FromNative(bytes)) is always `bytes`.
std::string NativePath(const std::u16string& path);
std::u16string FromNative(const std::string& path);

// strerror's text for `error`, without trailing blanks and full stops.
std::u16string ErrorText(int error);

// A descriptor of ours, closed with the object that holds it; -1 holds none.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : Fd(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : Fd(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    int Get() const { return Fd; }
    bool Valid() const { return Fd >= 0; }
    // Lets go of the descriptor without closing it.
    int Release() {
        const int fd = Fd;
        Fd = -1;
        return fd;
    }
    // Closes the one held, and holds `fd` from here.
    void Reset(int fd = -1) {
        if (Fd >= 0) ::close(Fd);
        Fd = fd;
    }

  private:
    int Fd;
};

// Writes all of `bytes` at the descriptor's position (or at offset `at`, where one is given), going
// on after an interrupted or a partial write; false with the reason in `error` (EIO where the
// system wrote nothing and gave none).
inline bool WriteAll(int fd, std::string_view bytes, int& error, off_t at = -1) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = at < 0 ? ::write(fd, bytes.data() + done, bytes.size() - done)
                                 : ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                            at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace Posix
