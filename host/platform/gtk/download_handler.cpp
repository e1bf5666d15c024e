/*
 * Redirects web view downloads into a product subfolder of the downloads folder and announces each
 * finished one. attach hooks download-started, which connects decide-destination, failed and
 * finished on each download with this object as context. running_ tracks each redirected
 * download's path and failure flag. reserved_ holds paths claimed but not yet finished, so two
 * downloads with the same suggested name get different files even before either exists on disk.
 */
#include "platform/gtk/download_handler.hpp"

#include <cstdio>

#include "app/download_naming.hpp"
#include "app/identity.hpp"
#include "platform/desktop_services.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace tovik {

DownloadHandler::DownloadHandler(std::filesystem::path downloads) {
  // An empty downloads path leaves folder_ empty, and the web view then keeps its own destination.
  if (!downloads.empty()) folder_ = downloads / identity::kProductName;
}

void DownloadHandler::attach(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_started), this);
}

void DownloadHandler::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), self);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), self);
}

gboolean DownloadHandler::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self_pointer) {
  auto* self = static_cast<DownloadHandler*>(self_pointer);
  // Returning FALSE leaves the destination to WebKit, and the download is never entered in
  // running_.
  if (self->folder_.empty()) return FALSE;
  std::error_code ec;
  std::filesystem::create_directories(self->folder_, ec);
  if (ec) {
    std::fprintf(stderr, "tovik: %s: %s\n", self->folder_.c_str(), ec.message().c_str());
    return FALSE;
  }
  // The candidate test treats reserved names as taken, because a running download's file may not
  // exist yet.
  const auto path = free_download_path(self->folder_, download_file_name(suggested ? suggested : ""),
                                       [self](const std::filesystem::path& candidate) {
                                         return file_exists(candidate) || self->reserved_.contains(candidate);
                                       });
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  // If the path cannot become a file URI, nothing is reserved and WebKit decides.
  if (!uri) return FALSE;
  webkit_download_set_destination(download, uri.get());
  self->reserved_.insert(path);
  self->running_[download] = {path, false};
  return TRUE;
}

void DownloadHandler::on_failed(WebKitDownload* download, GError* error, gpointer self_pointer) {
  auto* self = static_cast<DownloadHandler*>(self_pointer);
  auto it = self->running_.find(download);
  // Only marks the failure; on_finished does the cleanup.
  if (it != self->running_.end()) it->second.failed = true;
  std::fprintf(stderr, "tovik: download failed: %s\n", error ? error->message : "unknown error");
}

// "finished" follows "failed" too; only a download that did not fail is announced.
void DownloadHandler::on_finished(WebKitDownload* download, gpointer self_pointer) {
  auto* self = static_cast<DownloadHandler*>(self_pointer);
  auto it = self->running_.find(download);
  // Downloads that kept WebKit's destination were never tracked and get no notification.
  if (it == self->running_.end()) return;
  // Copied first, because erase invalidates the iterator.
  const Running done = it->second;
  self->running_.erase(it);
  // Frees the name for later downloads.
  self->reserved_.erase(done.path);
  if (!done.failed)
    show_notification(identity::kProductName,
                      done.path.filename().string() + " \u2192 " + done.path.parent_path().string());
}

}  // namespace tovik
