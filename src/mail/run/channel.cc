/*
 * A frame is built in memory from 8-byte numbers and length-prefixed strings, then crosses the
 * socket as its own 8-byte length followed by its bytes. A descriptor travels as control data
 * beside that length, not beside the body. Reading goes through receiveWithDescriptor, which loops
 * until the size asked for has come, so both ends must put and take the same kinds of value in the
 * same order. A descriptor that arrives where none is expected is closed.
 */
#include "mail/run/channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mail/run/write_all.h"

namespace dsig::mail {

bool sendAll(int socket, const void* data, std::size_t size) {
  // A peer that has gone is an error to return, not a SIGPIPE.
  return writeUntilDone(
      static_cast<const char*>(data), size,
      [socket](const char* p, std::size_t n) { return ::send(socket, p, n, MSG_NOSIGNAL); });
}

bool receiveAll(int socket, void* data, std::size_t size) {
  int unasked = -1;
  bool whole = receiveWithDescriptor(socket, data, size, unasked);
  // A descriptor here means that the two ends are out of step: the call fails even where the bytes
  // came whole.
  if (unasked < 0) return whole;
  ::close(unasked);
  // Set after the close, which may change errno itself.
  errno = EPROTO;
  return false;
}

namespace {

// A message of one buffer, with room for one descriptor.
struct OneBuffer {
  OneBuffer(void* data, std::size_t size) : part{data, size} {
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
  }
  // message points at this object's own part and control, so a copy would still point into the
  // object it was made from.
  OneBuffer(const OneBuffer&) = delete;
  OneBuffer& operator=(const OneBuffer&) = delete;

  iovec part;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
};

}  // namespace

bool sendWithDescriptor(int socket, const void* data, std::size_t size, int fd) {
  if (fd < 0 || size == 0) return sendAll(socket, data, size);
  OneBuffer buffer(const_cast<void*>(data), size);
  msghdr& message = buffer.message;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  ssize_t n;
  do {
    n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  // sendmsg may take fewer bytes than it was given, and the descriptor has gone with the first of
  // them. With size 8 and n 3, the other 5 go from offset 3 as plain data.
  return sendAll(socket, static_cast<const char*>(data) + n, size - static_cast<std::size_t>(n));
}

bool receiveWithDescriptor(int socket, void* data, std::size_t size, int& fd) {
  fd = -1;
  char* p = static_cast<char*>(data);
  while (size > 0) {
    OneBuffer buffer(p, size);
    msghdr& message = buffer.message;
    ssize_t n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    // An end of the stream leaves errno as it was; 0 tells the caller that the peer closed and no
    // call failed.
    if (n == 0) errno = 0;
    if (n <= 0) return false;
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
      if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) continue;
      int got;
      std::memcpy(&got, CMSG_DATA(h), sizeof got);
      // The first descriptor is the caller's to close; a further one would be lost without this
      // close.
      if (fd < 0) {
        fd = got;
      } else {
        ::close(got);
      }
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void Frame::put(int64_t value) {
  bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void Frame::put(std::string_view value) {
  put(static_cast<int64_t>(value.size()));
  bytes_.append(value);
}

bool Frame::take(int64_t& value) {
  // read_ does not pass the size of bytes_, so the subtraction cannot wrap.
  if (bytes_.size() - read_ < sizeof value) return false;
  std::memcpy(&value, bytes_.data() + read_, sizeof value);
  read_ += sizeof value;
  return true;
}

bool Frame::take(std::string_view& value) {
  int64_t size = 0;
  // "abc" lies as the number 3 and three bytes, 11 in all. The length is checked against what is
  // left before it is used, and stays consumed when the check fails. The view given lasts only
  // until the frame is changed.
  if (!take(size) || size < 0 || static_cast<uint64_t>(size) > bytes_.size() - read_) return false;
  value = std::string_view(bytes_).substr(read_, static_cast<std::size_t>(size));
  read_ += static_cast<std::size_t>(size);
  return true;
}

bool Frame::take(std::string& value) {
  std::string_view view;
  if (!take(view)) return false;
  value.assign(view);
  return true;
}

bool Frame::send(int socket, int fd) const {
  int64_t size = static_cast<int64_t>(bytes_.size());
  return sendWithDescriptor(socket, &size, sizeof size, fd) &&
         sendAll(socket, bytes_.data(), bytes_.size());
}

// fd may hold a descriptor even when this returns false, since it comes with the length and the
// body may still fail; the caller closes it in both cases.
bool Frame::receive(int socket, std::size_t most, int& fd) {
  int64_t size = 0;
  bytes_.clear();
  read_ = 0;
  if (!receiveWithDescriptor(socket, &size, sizeof size, fd)) return false;
  if (size < 0 || static_cast<uint64_t>(size) > most) {
    errno = EMSGSIZE;
    return false;
  }
  bytes_.resize(static_cast<std::size_t>(size));
  int more = -1;
  bool whole = receiveWithDescriptor(socket, bytes_.data(), bytes_.size(), more);
  if (more >= 0) ::close(more);
  return whole;
}

bool Frame::receive(int socket, std::size_t most) {
  int fd = -1;
  bool received = receive(socket, most, fd);
  if (fd >= 0) ::close(fd);
  return received;
}

}  // namespace dsig::mail
