#pragma once

// What goes between the program and its worker processes over a socket:
// frames of numbers and strings, and a descriptor with a frame. Both ends
// are this program on this machine, so numbers go as they are held; what
// is read is checked all the same, since a worker may break off anywhere.

#include <cstdint>
#include <string>
#include <string_view>

namespace dsig::mail {

// Each false on an error or an early end (errno then 0), EINTR retried.
bool sendAll(int socket, const void* data, std::size_t size);
bool receiveAll(int socket, void* data, std::size_t size);
// The same, with a descriptor (-1: none) sent with the first byte; the one
// received is -1 where none came.
bool sendWithDescriptor(int socket, const void* data, std::size_t size, int fd);
bool receiveWithDescriptor(int socket, void* data, std::size_t size, int& fd);

class Frame {
 public:
  void put(int64_t value);
  void put(std::string_view value);
  void append(const Frame& other) { bytes_.append(other.bytes_); }
  // False once the frame has no more, or not what is asked for.
  bool take(int64_t& value);
  bool take(std::string& value);
  bool take(std::string_view& value);  // a view into the frame
  bool done() const { return read_ == bytes_.size(); }

  // At most "most" bytes, or the frame is refused (errno EMSGSIZE).
  bool send(int socket, int fd = -1) const;
  bool receive(int socket, std::size_t most, int& fd);
  bool receive(int socket, std::size_t most);

 private:
  std::string bytes_;
  std::size_t read_ = 0;
};

}  // namespace dsig::mail
