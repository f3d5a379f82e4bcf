/*
 * Carries out one HTTP GET as a blocking call by running a local event loop until the reply is
 * finished, and encodes text for forms. The network manager lives for a single call, so calls
 * share no connection state. Besides a normal finish, an oversized download, the cancel flag or
 * the deadline can end the wait; these three abort the reply and leave a mark from which the error
 * text is chosen afterwards.
 */
#include "renamer/lookuphttp.h"

#include <chrono>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace tb::renamer {

std::string FormEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      // The byte must be unsigned for the shift to index the table: UTF-8 "é" becomes "%C3%A9".
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

THttpReply HttpGet(const THttpRequest& request, const std::atomic<bool>* cancel) {
  THttpReply result;
  QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(request.Url), QUrl::StrictMode);
  if (!url.isValid() ||
      (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
    result.Error = "Invalid address: " + request.Url;
    return result;
  }
  QNetworkAccessManager manager;
  if (!request.Proxy.Host.empty()) {
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy,
                                   QString::fromStdString(request.Proxy.Host), request.Proxy.Port,
                                   QString::fromStdString(request.Proxy.User),
                                   QString::fromStdString(request.Proxy.Password)));
  } else {
    // Set explicitly so that an application-wide proxy does not apply.
    manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  }
  QNetworkRequest req(url);
  // Redirects may go from http to https but not back.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   QNetworkRequest::NoLessSafeRedirectPolicy);
  req.setMaximumRedirectsAllowed(3);
  for (const auto& [name, value] : request.Headers) {
    req.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }
  QNetworkReply* reply = manager.get(req);
  QEventLoop loop;
  bool tooLong = false;
  bool timedOut = false;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
    if (static_cast<uint64_t>(received) > request.MaxBytes) {
      tooLong = true;
      // Aborting makes the reply emit finished, which quits the loop.
      reply->abort();
    }
  });
  QTimer poll;
  poll.setInterval(50);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(request.TimeoutMs);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (cancel != nullptr && cancel->load()) {
      result.Cancelled = true;
      reply->abort();
    } else if (std::chrono::steady_clock::now() >= deadline) {
      timedOut = true;
      reply->abort();
    }
  });
  poll.start();
  // A reply that is already finished will not signal again, and the loop would never end.
  if (!reply->isFinished()) {
    loop.exec();
  }
  poll.stop();
  result.HttpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Our own reasons are tested first, because an abort also sets an error on the reply.
  if (result.Cancelled) {
    result.Error = "Cancelled";
  } else if (tooLong) {
    result.Error = "The reply is too long";
  } else if (timedOut) {
    result.Error = "No answer in time";
  } else if (result.HttpStatus == 0 ||
             (reply->error() != QNetworkReply::NoError && result.HttpStatus / 100 == 2)) {
    result.Error = reply->errorString().toStdString();
  } else if (result.HttpStatus < 200 || result.HttpStatus > 299) {
    result.Error = "HTTP status " + std::to_string(result.HttpStatus);
    result.Body = reply->read(static_cast<qint64>(request.MaxBytes)).toStdString();
  } else {
    QByteArray body = reply->readAll();
    // The limit above depends on progress signals, so the size actually read is checked again.
    if (static_cast<uint64_t>(body.size()) > request.MaxBytes) {
      result.Error = "The reply is too long";
    } else {
      result.Body = body.toStdString();
      result.Ok = true;
    }
  }
  // Deleted here, outside its signal handlers and while the manager that is its parent still
  // exists.
  delete reply;
  return result;
}

}  // namespace tb::renamer
