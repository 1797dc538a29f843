// One connection: read a request, answer it, and loop while the connection
// is kept alive. Everything that touches the socket runs on the one thread
// of the connection's I/O context (server_core.h), called "the socket
// thread" below.
//
// Where a request is answered: when the first route to be tried names a
// lane (route.h), its quick answer, when it has one, is made on the socket thread;
// otherwise routing and the handler run on a thread of the work pool, off
// the threads that read and write sockets, and the answer comes back to the
// socket thread to be written. Meanwhile the request's cancellation can probe the
// connection (see cancellation.h): when the client has ended it (a
// half-closed connection looks the same and counts as gone), or reset it,
// the work is cancelled, whatever bytes the client sent before it that are
// still unread. Any other request is answered on the socket thread at once.
//
// Streamed bodies (BodySource, response.h) are pulled on the request's lane
// (or the server's streaming lane): gathered up to kStreamedBodySwitch and
// sent whole when they end there; past it sent as chunks of at least
// kStreamedChunkSize, the next one pulled only once the one before has been
// written, so that a slow reader holds no thread and one chunk at a time.
//
// Every byte held for a client counts against the server's answer budget
// (answer_budget.h) until it has been written or dropped: an answer built
// whole holds its reservation until written; a streamed body holds what it
// has gathered, and a budget that cannot hold it answers answer_too_large()
// before anything has gone out; a chunk takes its room before it is made
// and, while the budget has none, waits without a thread. A body that fails
// or is refused, or whose client has gone, lets its share go at once.
//
// Time limits: reading a request may take the keep-alive time (kReadTimeout
// when keep-alive is off) and writing an answer (or one chunk of it, with
// its wait for room in the budget) the write timeout of the settings; while
// the answer is being made there is none. When the limit of the operation under way passes, the connection
// closes. The limits are kept as one deadline, moved at the start of each
// read and write, and watched by one timer that is only re-armed when it
// fires before the current deadline or when the deadline moves earlier than
// it. A connection that serves requests back to back thus touches no timer
// at all per request.
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/web/cancellation.h"
#include "platform/web/discarded_body.h"
#include "platform/web/file_body.h"
#include "platform/web/response_head.h"
#include "platform/web/server_core.h"

namespace platform::web {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Socket socket, std::shared_ptr<Server::Core> core);
  ~Session();

  void start();

  // Closes the connection when it is idle now, or after the answer it is
  // working on.
  void request_close();

  // Ends the connection now, even while a handler runs for it: the socket is
  // shut down at the system level from this thread, so the client sees the
  // connection end and the session's own operations fail and close it, and
  // the running request's cancellation is set. The descriptor stays open
  // until the session closes it.
  void force_close();

 private:
  using Clock = std::chrono::steady_clock;
  using Timer = net::steady_timer::rebind_executor<ConnectionExecutor>::other;
  struct Exchange;
  struct WriteDone;

  bool keep_alive_enabled() const { return core_->settings.keep_alive > 0; }

  // Reading a request: its head, then (after "100 Continue" when the
  // client waits for it) its body, which is dropped as it arrives.
  void read();
  void on_header(boost::beast::error_code error);
  void read_body();
  void on_read(boost::beast::error_code error);
  void on_read_failure(boost::beast::error_code error);
  void answer_bad_input(int code);

  // Answers made off the socket threads.
  void begin_exchange(const std::shared_ptr<Exchange>& exchange);
  void work(const std::shared_ptr<Exchange>& exchange);
  void pull_first(const std::shared_ptr<Exchange>& exchange, Response response);
  void pull_next(const std::shared_ptr<Exchange>& exchange);
  BodySource::Step pull(Exchange& exchange, std::string& out, std::optional<HandlerResult>& thrown);
  // Hand-overs to the socket thread.
  void post_answer(const std::shared_ptr<Exchange>& exchange, Response response);
  void post_chunk(const std::shared_ptr<Exchange>& exchange, std::string part, bool last);
  void post_close();
  // Tries the chunk again once the answer budget may have room for it.
  void post_wait_for_room(const std::shared_ptr<Exchange>& exchange);

  // Whether the client has ended the connection; any thread may ask.
  bool peer_gone();

  void write(Response response, const Framing& framing);
  void write_file_body(bool keep_alive);
  void write_chunked_head(const std::shared_ptr<Exchange>& exchange, std::string head_text, std::string first);
  void write_chunk(const std::shared_ptr<Exchange>& exchange, std::string part, bool last);
  void on_chunk_written(const std::shared_ptr<Exchange>& exchange, boost::beast::error_code error, bool last);
  void on_write(boost::beast::error_code error, bool keep_alive);

  void expire_after(Clock::duration limit);
  void expire_never();
  void arm_timer();
  void on_timer();
  void close();

  Socket socket_;
  Timer timer_;
  Timer room_timer_;  // of a chunk waiting for room in the answer budget
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<DiscardedBody>> parser_;
  std::optional<Request> request_;  // made from the head of the request being read
  std::string head_;        // the head of the answer being written
  std::string chunk_line_;  // the size line of the chunk being written
  std::string body_;        // the body (or the chunk) being written
  std::shared_ptr<const void> shared_body_;  // what keeps a shared body being written alive
  FileBody file_body_;                       // a shared body being sent from its file
  // What the answer being written holds of the answer budget.
  std::shared_ptr<AnswerBudget::Reservation> reservation_;
  std::shared_ptr<Server::Core> core_;
  const int descriptor_;
  std::mutex descriptor_mutex_;
  bool descriptor_closed_ = false;  // guarded by descriptor_mutex_
  Cancellation active_;             // of the request being answered; guarded by descriptor_mutex_
  bool reading_ = false;
  bool closing_ = false;
  Clock::time_point deadline_{};
  bool timer_armed_ = false;
  Clock::time_point timer_expiry_{};  // when the armed timer fires
};

}  // namespace platform::web
