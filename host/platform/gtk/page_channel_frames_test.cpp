/*
 * Tests the page channel framing over a Unix socket pair. wire() drives a ChannelFrameQueue into a
 * non-blocking socket and drains the other end to get the exact byte stream. read_in_pieces()
 * feeds those bytes back through a ChannelFrameReader in chunks of one fixed size. The tests check
 * that frames survive any cut of the stream, that the reader refuses an oversize or unknown
 * header, and that writing to a closed peer reports broken instead of raising SIGPIPE.
 */
#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gtk/page_channel_frames.hpp"
#include "platform/unique_fd.hpp"

namespace tovik {
namespace {

std::string wire(const std::vector<ChannelFrame>& frames) {
  // The queue's own bytes, taken from a socket pair.
  int ends[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  UniqueFd writer(ends[0]), reader(ends[1]);
  // Both ends are non-blocking. A full socket buffer then makes write_to return blocked instead of
  // waiting, and the drain loop stops at EAGAIN instead of hanging.
  fcntl(writer.get(), F_SETFL, O_NONBLOCK);
  fcntl(reader.get(), F_SETFL, O_NONBLOCK);
  ChannelFrameQueue queue;
  for (const auto& frame : frames) queue.push(frame.id, frame.text, frame.part);
  std::string bytes;
  char chunk[65536];
  // Alternates writing and draining, since the 3 MiB frame cannot fit in the socket buffer at
  // once. The loop stops only once the queue reports done and holds nothing.
  for (;;) {
    const auto state = queue.write_to(writer.get());
    EXPECT_NE(state, ChannelFrameQueue::Flush::broken);
    ssize_t got;
    while ((got = read(reader.get(), chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(got));
    if (state == ChannelFrameQueue::Flush::done && queue.empty()) break;
  }
  return bytes;
}

std::vector<ChannelFrame> read_in_pieces(const std::string& bytes, std::size_t piece) {
  ChannelFrameReader reader(kMaxChannelFrame);
  std::vector<ChannelFrame> frames;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto space = reader.space();
    // A chunk is bounded by the piece size, the reader's space and the bytes left. With pieces of
    // 1, every header field arrives over four commits.
    const std::size_t count = std::min({piece, space.size(), bytes.size() - at});
    std::copy_n(bytes.data() + at, count, space.data());
    reader.commit(count);
    at += count;
    while (auto frame = reader.next()) frames.push_back(std::move(*frame));
  }
  return frames;
}

TEST(PageChannelFrames, FramesArriveWholeAndInOrderHoweverTheStreamIsCut) {
  std::string large(3 << 20, 'x');
  // A letter every 4099 bytes makes a lost or shifted byte range show up as a text mismatch.
  for (std::size_t i = 0; i < large.size(); i += 4099) large[i] = static_cast<char>('a' + i % 26);
  // Covers an empty text (zero-length body), the largest id, two parts and then a reply under one
  // id, and non-ASCII bytes.
  const std::vector<ChannelFrame> sent{{1, R"({"cmd":"db_open","args":{}})"},
                                       {2, ""},
                                       {0xffffffffu, large, true},
                                       {0xffffffffu, "[]", true},
                                       {0xffffffffu, R"({"ok":true,"value":[]})"},
                                       {7, "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85"}};
  const std::string bytes = wire(sent);  // the large frame blocks the socket many times over
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{9}, std::size_t{4096}, bytes.size()}) {
    const auto got = read_in_pieces(bytes, piece);
    ASSERT_EQ(got.size(), sent.size()) << "pieces of " << piece;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(got[i].id, sent[i].id);
      EXPECT_EQ(got[i].part, sent[i].part);
      EXPECT_EQ(got[i].text, sent[i].text) << "frame " << i << ", pieces of " << piece;
    }
  }
}

TEST(PageChannelFrames, ALengthPastTheReadersLimitOrAnUnknownKindIsABrokenStream) {
  const auto commit_header = [](std::uint32_t length, std::uint32_t kind) {
    ChannelFrameReader reader(kMaxChannelRequest);
    // Laid out as the reader expects: length, id 5, kind, each in machine byte order.
    const std::uint32_t header[3] = {length, 5, kind};
    const auto space = reader.space();
    std::copy_n(reinterpret_cast<const char*>(header), sizeof header, space.data());
    reader.commit(sizeof header);
  };
  // The limit is the reader's own maximum, here kMaxChannelRequest, not kMaxChannelFrame.
  EXPECT_THROW(commit_header(kMaxChannelRequest + 1, 0), std::length_error);
  EXPECT_THROW(commit_header(10, 2), std::invalid_argument);
  // Kind 1 is a part and is accepted; its body is left pending.
  EXPECT_NO_THROW(commit_header(10, 1));
}

TEST(PageChannelFrames, AClosedPeerIsBrokenNotASignal) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  UniqueFd writer(ends[0]);
  // With the peer closed, sendmsg fails with EPIPE. MSG_NOSIGNAL keeps the test process alive.
  close(ends[1]);
  ChannelFrameQueue queue;
  queue.push(1, "reply");
  EXPECT_EQ(queue.write_to(writer.get()), ChannelFrameQueue::Flush::broken);
  EXPECT_EQ(errno, EPIPE);
}

}  // namespace
}  // namespace tovik
