#include "platform/web/session.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include <array>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <utility>

#include "platform/web/catchers.h"
#include "platform/web/http_date.h"
#include "platform/web/request_head.h"
#include "platform/web/status.h"

namespace platform::web {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

std::string_view view(beast::string_view text) { return std::string_view(text.data(), text.size()); }

constexpr std::string_view kContinueAnswer = "HTTP/1.1 100 Continue\r\n\r\n";

// The room a chunk of a streamed body takes in the answer budget before any
// of it is made: what a string holds once it has grown past the least size
// of a chunk.
constexpr std::uint64_t kChunkRoom = 2 * kStreamedChunkSize;
// How often a chunk that found no room in the budget looks again.
constexpr std::chrono::milliseconds kRoomRetryInterval{50};

}  // namespace

// A request answered off the socket threads, and the state of its streamed
// body. Shared by the tasks of the work pool and the socket thread, which
// hand it to each other and never use it at the same time.
struct Session::Exchange {
  Exchange(Request r, const Framing& f, WorkLane* l) : request(std::move(r)), framing(f), lane(l) {}

  Request request;
  Framing framing;
  WorkLane* lane;
  // A streamed body: its source, and the answer's status and headers.
  std::shared_ptr<BodySource> source;
  Response head;
  // What the body being gathered, or the chunk being made or written, holds
  // of the answer budget.
  AnswerBudget::Reservation reservation;
  bool waiting_for_room = false;

  // Lets the body go, with its share of the budget, once the answer to send
  // is known or nobody waits for it any more.
  void let_go() {
    source.reset();
    reservation.release();
  }
};

// The end of a whole answer's write. It continues the connection's own chain
// of work, and says so: a write that finishes at once (the usual case) then
// completes on this thread right after the current handler, rather than
// waking another worker to run it.
struct Session::WriteDone {
  std::shared_ptr<Session> self;
  bool keep_alive;
  std::shared_ptr<WireMessage> message;  // the general writer's message, kept until written

  void operator()(beast::error_code error, std::size_t) const { self->on_write(error, keep_alive); }
  friend bool asio_handler_is_continuation(WriteDone*) { return true; }
};

Session::Session(Socket socket, std::shared_ptr<Server::Core> core)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      room_timer_(socket_.get_executor()),
      core_(std::move(core)),
      descriptor_(socket_.native_handle()) {}

Session::~Session() { core_->unregister_session(this); }

void Session::start() {
  net::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->read(); });
}

void Session::request_close() {
  net::post(socket_.get_executor(), [self = shared_from_this()] {
    self->closing_ = true;
    beast::error_code ignored;
    if (self->reading_) self->socket_.cancel(ignored);
  });
}

void Session::force_close() {
  std::lock_guard lock(descriptor_mutex_);
  if (!descriptor_closed_) ::shutdown(descriptor_, SHUT_RDWR);
  active_.request();
}

void Session::read() {
  if (closing_ || core_->stopping.load()) return close();
  parser_.emplace();
  parser_->header_limit(kHeaderLimit);
  parser_->body_limit(core_->body_limit);
  expire_after(keep_alive_enabled() ? std::chrono::seconds(core_->settings.keep_alive) : kReadTimeout);
  reading_ = true;
  http::async_read_header(socket_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code error, std::size_t) { self->on_header(error); });
}

// The head is checked before any of the body is read, so that a request
// refused for its head is refused at once, and a client that waits for
// "100 Continue" before it sends the body gets it only for a request the
// server takes.
void Session::on_header(beast::error_code error) {
  reading_ = false;
  if (error) return on_read_failure(error);
  const auto& message = parser_->get();
  // Only a body whose last transfer coding is chunked has a length one can
  // find (RFC 9112, section 6.3). The parser takes a request with any other
  // Transfer-Encoding ("gzip", "chunked, identity") as one without a body,
  // and would then read the body as the next request: refuse it, close.
  if (message.count(http::field::transfer_encoding) != 0 && !parser_->chunked()) {
    return answer_bad_input(status::kBadRequest);
  }
  // One Host line at most, exactly one in HTTP/1.1, holding one host.
  const std::size_t hosts = message.count(http::field::host);
  if (hosts > 1 || (hosts == 0 && message.version() >= 11) ||
      (hosts == 1 && !is_host_value(view(message[http::field::host])))) {
    return answer_bad_input(status::kBadRequest);
  }
  std::optional<RequestTarget> target = read_request_target(view(message.target()));
  if (!target) return answer_bad_input(status::kBadRequest);
  request_ = Request::from_target(view(message.method_string()), target->origin_form);
  if (!request_) return answer_bad_input(status::kBadRequest);
  for (const auto& field : message) request_->headers.add(std::string(view(field.name_string())), std::string(view(field.value())));
  // The authority of an absolute-form target stands in for the Host field.
  if (target->authority) request_->headers.set("Host", std::move(*target->authority));
  request_->answer_budget = &core_->answer_budget;

  if (parser_->is_done()) return on_read({});
  // HTTP/1.0 knows no expectations.
  bool waits = false;
  if (message.version() >= 11) {
    for (auto [field, end] = message.equal_range(http::field::expect); field != end && !waits; ++field) {
      waits = expects_continue(view(field->value()));
    }
  }
  if (!waits) return read_body();
  // The read's deadline stands: sending the interim answer is part of
  // reading the request.
  net::async_write(socket_, net::buffer(kContinueAnswer.data(), kContinueAnswer.size()),
                   [self = shared_from_this()](beast::error_code write_error, std::size_t) {
                     if (write_error) return self->close();
                     self->read_body();
                   });
}

void Session::read_body() {
  reading_ = true;
  http::async_read(socket_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code error, std::size_t) { self->on_read(error); });
}

void Session::on_read_failure(beast::error_code error) {
  if (error == http::error::header_limit) return answer_bad_input(status::kHeaderFieldsTooLarge);
  if (error == http::error::body_limit) return answer_bad_input(status::kPayloadTooLarge);
  if (error == http::error::end_of_stream || error == http::error::partial_message) return close();
  if (error.category() == http::make_error_code(http::error::bad_method).category()) {
    return answer_bad_input(status::kBadRequest);
  }
  close();  // timeout, cancellation or a socket error
}

void Session::on_read(beast::error_code error) {
  reading_ = false;
  if (error) return on_read_failure(error);
  const auto& message = parser_->get();
  std::optional<Request> request = std::move(request_);
  request_.reset();
  const bool keep_alive = message.keep_alive() && keep_alive_enabled() && !closing_ && !core_->stopping.load();
  const Framing framing{message.version(), keep_alive, request->method == Method::Head};
  const Dispatcher& dispatcher = *core_->dispatcher;

  // The request callbacks run here, so that a timing starts when the request
  // arrived, whether or not it then waits for a lane.
  dispatcher.begin(*request);
  const Dispatcher::Placement placement = dispatcher.place(*request);
  if (std::optional<Response> answer = dispatcher.quick(*request, placement)) {
    dispatcher.finish(*request, *answer);
    return write(std::move(*answer), framing);
  }
  if (WorkLane* lane = dispatcher.lane(*request, placement)) {
    auto exchange = std::make_shared<Exchange>(std::move(*request), framing, lane);
    begin_exchange(exchange);
    lane->post([self = shared_from_this(), exchange] { self->work(exchange); });
    return;
  }
  Response response = dispatcher.route(*request);
  if (!response.body_source) {
    dispatcher.finish(*request, response);
    return write(std::move(response), framing);
  }
  auto exchange = std::make_shared<Exchange>(std::move(*request), framing, core_->streaming_lane.get());
  begin_exchange(exchange);
  exchange->lane->post([self = shared_from_this(), exchange, response = std::move(response)]() mutable {
    self->pull_first(exchange, std::move(response));
  });
}

// An answer to bytes that are no acceptable request; the connection closes
// after it. A request whose first line was read is known to be a HEAD or
// not; the answer to a HEAD has no body.
void Session::answer_bad_input(int code) {
  request_.reset();
  Request request;
  request.method = Method::Other;
  Response response = default_catcher(code);
  core_->dispatcher->finish(request, response);
  write(std::move(response), Framing{11, false, parser_->get().method() == http::verb::head});
}

// ---- answers made off the socket threads ----

void Session::begin_exchange(const std::shared_ptr<Exchange>& exchange) {
  {
    std::lock_guard lock(descriptor_mutex_);
    active_ = exchange->request.cancellation;
  }
  exchange->request.cancellation.set_probe([weak = weak_from_this()] {
    std::shared_ptr<Session> self = weak.lock();
    return self == nullptr || self->peer_gone();
  });
  expire_never();
}

bool Session::peer_gone() {
  std::lock_guard lock(descriptor_mutex_);
  if (descriptor_closed_) return true;
  // The end of the client's side (or a reset) is seen whatever it sent
  // before it that is still unread: a stray byte, the next request of a
  // pipeline. Bytes alone, without the end, mean the client is still there.
  pollfd entry{descriptor_, POLLRDHUP, 0};
  if (::poll(&entry, 1, 0) <= 0) return false;
  return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void Session::work(const std::shared_ptr<Exchange>& exchange) {
  try {
    if (exchange->request.cancellation.requested()) return post_close();
    Response response = core_->dispatcher->route(exchange->request);
    if (response.body_source) return pull_first(exchange, std::move(response));
    core_->dispatcher->finish(exchange->request, response);
    post_answer(exchange, std::move(response));
  } catch (...) {
    // Routing answers every failure of a handler; what escapes is a failure
    // to answer at all (out of memory), which ends the connection.
    post_close();
  }
}

BodySource::Step Session::pull(Exchange& exchange, std::string& out, std::optional<HandlerResult>& thrown) {
  try {
    return exchange.source->next(out);
  } catch (const std::exception& error) {
    thrown.emplace(HandlerFailure{status::kInternalServerError, error.what()});
  } catch (...) {
    thrown.emplace(HandlerFailure{status::kInternalServerError, "unknown exception"});
  }
  return BodySource::Step::Failed;
}

void Session::pull_first(const std::shared_ptr<Exchange>& exchange, Response response) {
  try {
    Exchange& x = *exchange;
    x.source = std::move(response.body_source);
    x.head = std::move(response);
    x.reservation = x.request.reserve_answer();
    // The head goes out before the body only in chunked transfer coding.
    // Until then the body is gathered (up to the switch size, or whole for a
    // client that cannot take chunks), holding its share of the budget. A
    // HEAD gets the head alone, so past the switch its body is not pulled on.
    bool chunked = x.framing.version == 11 || x.framing.head;
    std::string gathered;
    std::optional<HandlerResult> thrown;
    for (;;) {
      if (x.request.cancellation.requested()) {
        x.let_go();
        return post_close();
      }
      const BodySource::Step step = pull(x, gathered, thrown);
      Response answer;
      if (step == BodySource::Step::Failed) {
        answer = core_->dispatcher->failure_answer(x.request, thrown ? std::move(*thrown) : x.source->failure());
      } else if (!x.reservation.resize(gathered.capacity())) {
        answer = answer_too_large();
      } else if (step == BodySource::Step::Done) {
        answer = std::move(x.head);
        answer.body = std::move(gathered);
        answer.reservation = std::make_shared<AnswerBudget::Reservation>(std::move(x.reservation));
      } else if (chunked && gathered.size() >= kStreamedBodySwitch) {
        Response head = x.head;
        core_->dispatcher->finish(x.request, head);
        std::string head_text;
        if (append_chunked_head(head_text, head, x.framing, http_date_now())) {
          net::post(socket_.get_executor(), [self = shared_from_this(), exchange, head_text = std::move(head_text),
                                             first = std::move(gathered)]() mutable {
            self->write_chunked_head(exchange, std::move(head_text), std::move(first));
          });
          return;
        }
        chunked = false;  // fields that only the general writer can send: the body is gathered whole
        continue;
      } else {
        continue;
      }
      // A body gathered whole has moved into the answer with its share; the
      // rest of a failed or refused one goes now, before the next answer
      // needs the room.
      std::string().swap(gathered);
      x.let_go();
      core_->dispatcher->finish(x.request, answer);
      return post_answer(exchange, std::move(answer));
    }
  } catch (...) {
    exchange->let_go();
    post_close();
  }
}

void Session::pull_next(const std::shared_ptr<Exchange>& exchange) {
  try {
    Exchange& x = *exchange;
    if (x.request.cancellation.requested()) {
      x.let_go();
      return post_close();
    }
    // A chunk takes its room in the budget before any of it is made, and
    // waits while there is none.
    if (!x.reservation.resize(kChunkRoom)) return post_wait_for_room(exchange);
    x.waiting_for_room = false;
    std::string part;
    std::optional<HandlerResult> thrown;
    for (;;) {
      if (x.request.cancellation.requested()) {
        x.let_go();
        return post_close();
      }
      const BodySource::Step step = pull(x, part, thrown);
      // A long record can take a chunk past its room: those bytes are held
      // all the same, and count until written.
      x.reservation.resize_anyway(std::max<std::uint64_t>(kChunkRoom, part.capacity()));
      if (step == BodySource::Step::Failed) {
        // The head went out: the connection ends without the last chunk.
        // The failure is still reported like any other.
        core_->dispatcher->failure_answer(x.request, thrown ? std::move(*thrown) : x.source->failure());
        std::string().swap(part);
        x.let_go();
        return post_close();
      }
      const bool last = step == BodySource::Step::Done;
      if (last || part.size() >= kStreamedChunkSize) {
        x.reservation.resize_anyway(part.capacity());
        return post_chunk(exchange, std::move(part), last);
      }
    }
  } catch (...) {
    exchange->let_go();
    post_close();
  }
}

// Waits on the socket thread, holding no thread of the pool, and tries
// again. The wait is bounded by the write timeout, as the write of the
// chunk would be: when it passes, the connection closes.
void Session::post_wait_for_room(const std::shared_ptr<Exchange>& exchange) {
  net::post(socket_.get_executor(), [self = shared_from_this(), exchange] {
    if (!exchange->waiting_for_room) {
      exchange->waiting_for_room = true;
      self->expire_after(self->core_->settings.write_timeout);
    }
    self->room_timer_.expires_after(kRoomRetryInterval);
    self->room_timer_.async_wait([self, exchange](beast::error_code error) {
      if (error) return exchange->let_go();
      exchange->lane->post([self, exchange] { self->pull_next(exchange); });
    });
  });
}

void Session::post_answer(const std::shared_ptr<Exchange>& exchange, Response response) {
  net::post(socket_.get_executor(), [self = shared_from_this(), exchange, response = std::move(response)]() mutable {
    self->write(std::move(response), exchange->framing);
  });
}

void Session::post_chunk(const std::shared_ptr<Exchange>& exchange, std::string part, bool last) {
  net::post(socket_.get_executor(), [self = shared_from_this(), exchange, part = std::move(part), last]() mutable {
    self->write_chunk(exchange, std::move(part), last);
  });
}

void Session::post_close() {
  net::post(socket_.get_executor(), [self = shared_from_this()] { self->close(); });
}

// ---- writing ----

// A plain answer goes out as its head and body in one gathered write; any
// other through Beast's serializer (see response_head.h).
void Session::write(Response response, const Framing& framing) {
  const std::string_view date = http_date_now();
  const bool keep_alive = framing.keep_alive;
  reservation_ = std::move(response.reservation);
  head_.clear();
  if (append_plain_head(head_, response, framing, date)) {
    body_.clear();
    std::string_view body;
    int file = -1;
    if (!framing.head && !status_forbids_body(response.status)) {
      if (response.shared_body) {
        shared_body_ = std::move(response.shared_body->owner);
        body = response.shared_body->bytes;
        file = response.shared_body->file;
      } else {
        body_ = std::move(response.body);
        body = body_;
      }
    }
    expire_after(core_->settings.write_timeout);
    if (file >= 0 && !body.empty()) {
      file_body_ = FileBody{file, body};
      return write_file_body(keep_alive);
    }
    const std::array<net::const_buffer, 2> buffers{net::buffer(head_), net::buffer(body.data(), body.size())};
    net::async_write(socket_, buffers, WriteDone{shared_from_this(), keep_alive, nullptr});
    return;
  }
  auto out = std::make_shared<WireMessage>(framed_message(std::move(response), framing, date, [this](const std::string& name) {
    core_->logger.error("dropped a header field whose name or value would break the answer: " + name);
  }));
  expire_after(core_->settings.write_timeout);
  http::async_write(socket_, *out, WriteDone{shared_from_this(), keep_alive, out});
}

// Continues the answer whose body is sent from its file; after a failure to
// send it so, the rest goes out from memory.
void Session::write_file_body(bool keep_alive) {
  if (!socket_.is_open()) return on_write(net::error::operation_aborted, keep_alive);
  beast::error_code mode_error;
  if (!socket_.native_non_blocking()) socket_.native_non_blocking(true, mode_error);
  const FileSend sent = mode_error ? FileSend::Failed : send_file_body(descriptor_, head_, file_body_);
  if (sent == FileSend::Done) return on_write(beast::error_code(), keep_alive);
  if (sent == FileSend::Wait) {
    socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this(), keep_alive](beast::error_code error) {
      if (error) return self->on_write(error, keep_alive);
      self->write_file_body(keep_alive);
    });
    return;
  }
  const std::array<net::const_buffer, 2> rest{net::buffer(head_) + file_body_.head_sent,
                                              net::buffer(file_body_.bytes.data(), file_body_.bytes.size()) +
                                                  file_body_.body_sent};
  net::async_write(socket_, rest, WriteDone{shared_from_this(), keep_alive, nullptr});
}

void Session::write_chunked_head(const std::shared_ptr<Exchange>& exchange, std::string head_text, std::string first) {
  head_ = std::move(head_text);
  if (exchange->framing.head) {
    // Nothing of the body goes out: it and its share of the budget go now.
    std::string().swap(first);
    exchange->let_go();
    expire_after(core_->settings.write_timeout);
    net::async_write(socket_, net::buffer(head_), WriteDone{shared_from_this(), exchange->framing.keep_alive, nullptr});
    return;
  }
  chunk_line_ = chunk_size_line(first.size());
  body_ = std::move(first);
  expire_after(core_->settings.write_timeout);
  const std::array<net::const_buffer, 4> buffers{net::buffer(head_), net::buffer(chunk_line_), net::buffer(body_),
                                                 net::buffer(kChunkEnd.data(), kChunkEnd.size())};
  net::async_write(socket_, buffers, [self = shared_from_this(), exchange](beast::error_code error, std::size_t) {
    self->on_chunk_written(exchange, error, false);
  });
}

void Session::write_chunk(const std::shared_ptr<Exchange>& exchange, std::string part, bool last) {
  auto done = [self = shared_from_this(), exchange, last](beast::error_code error, std::size_t) {
    self->on_chunk_written(exchange, error, last);
  };
  expire_after(core_->settings.write_timeout);
  const net::const_buffer last_chunk(kLastChunk.data(), kLastChunk.size());
  if (part.empty()) {
    net::async_write(socket_, last_chunk, std::move(done));
    return;
  }
  chunk_line_ = chunk_size_line(part.size());
  body_ = std::move(part);
  const std::array<net::const_buffer, 4> buffers{net::buffer(chunk_line_), net::buffer(body_),
                                                 net::buffer(kChunkEnd.data(), kChunkEnd.size()),
                                                 last ? last_chunk : net::const_buffer()};
  net::async_write(socket_, buffers, std::move(done));
}

void Session::on_chunk_written(const std::shared_ptr<Exchange>& exchange, beast::error_code error, bool last) {
  std::string().swap(body_);
  exchange->reservation.release();
  if (error) {
    exchange->request.cancellation.request();
    return close();
  }
  if (last) return on_write(error, exchange->framing.keep_alive);
  expire_never();
  exchange->lane->post([self = shared_from_this(), exchange] { self->pull_next(exchange); });
}

void Session::on_write(beast::error_code error, bool keep_alive) {
  // An idle keep-alive connection holds no answer: the body's memory (and
  // its share of the answer budget) goes back now rather than at the next
  // answer, which may never come.
  std::string().swap(body_);
  shared_body_.reset();
  reservation_.reset();
  if (error || !keep_alive) return close();
  read();
}

// ---- time limits and the end ----

void Session::expire_after(Clock::duration limit) {
  deadline_ = Clock::now() + limit;
  if (!timer_armed_ || deadline_ < timer_expiry_) arm_timer();
}

void Session::expire_never() { deadline_ = Clock::time_point::max(); }

void Session::arm_timer() {
  timer_armed_ = true;
  timer_expiry_ = deadline_;
  timer_.expires_at(deadline_);
  // The wait holds the session weakly, so that a pending wait never keeps a
  // finished connection alive; an aborted wait was replaced or cancelled.
  timer_.async_wait([weak = weak_from_this()](beast::error_code error) {
    if (error) return;
    if (std::shared_ptr<Session> self = weak.lock()) self->on_timer();
  });
}

void Session::on_timer() {
  timer_armed_ = false;
  if (Clock::now() < deadline_) return arm_timer();
  close();  // the read or write under way fails and ends the session
}

void Session::close() {
  std::lock_guard lock(descriptor_mutex_);
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  socket_.close(ignored);
  descriptor_closed_ = true;
  timer_.cancel();
  room_timer_.cancel();
}

}  // namespace platform::web
