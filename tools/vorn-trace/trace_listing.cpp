// Copyright (c) VornRemote developers. Licensed under the MIT license.

#include "vorn-trace/trace_listing.h"

#include <cstdio>

#include "protocol/wire_constants.h"

namespace vorn {
namespace {

// Turns recorded entries into lines of the listing. Session and module records are written
// directly by add(); a message is decoded, matched against its channel's stack of open requests,
// which settles whether it is shown and how long its call took, and then passed to writeText or
// writeJson. The stacks live from entry to entry, so entries must be added in the order they were
// recorded, hidden ones included.
std::string milliseconds(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns) / 1e6);
  return text;
}

}  // namespace

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7f) {
      // Bytes, not necessarily UTF-8: each one as its own code point keeps them all.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void TraceListing::add(const RecordedEntry& entry) {
  if (entry.kind != RecordKind::Message) {
    if (options_.json) {
      out_ << "{\"record\":" << jsonString(entry.kind == RecordKind::Session ? "session" : "module")
           << ",\"text\":" << jsonString(entry.bytes) << "}\n";
      return;
    }
    // "key value" lines, each shown as a comment line.
    std::string line;
    for (const char c : entry.bytes) {
      if (c != '\n') {
        line += c;
        continue;
      }
      out_ << "# " << line << '\n';
      line.clear();
    }
    if (!line.empty()) out_ << "# " << line << '\n';
    return;
  }

  const Remote::DecodedMessage message =
      decoder_.decode(entry.channel, reinterpret_cast<const unsigned char*>(entry.bytes.data()),
                      static_cast<uint32_t>(entry.bytes.size()));
  std::vector<Open>& open = open_[entry.channel];
  // Reports, Sends and cancellations travel on channels of their own: they go under the request open
  // on main when they arrived, the call (or the service inside it) during which the module sent them.
  const std::vector<Open>& main = open_[Remote::kMainChannel];
  const Open* during = entry.channel == Remote::kMainChannel || main.empty() ? nullptr : &main.back();
  Open at{entry.nanoseconds, options_.calls.empty(), message.depth, message.name, std::string()};
  if (during != nullptr) {
    at.depth += static_cast<uint32_t>(main.size());
    at.during = during->name;
  }
  int64_t took = -1;
  if (message.reply) {
    // A reply stands where its request stood.
    if (!open.empty()) {
      took = static_cast<int64_t>(entry.nanoseconds - open.back().at);
      at.shown = open.back().shown;
      at.depth = open.back().depth;
      at.during = open.back().during;
      open.pop_back();
    }
  } else {
    // A request at the top is chosen by its name; one nested inside goes with its call.
    if (!open.empty()) {
      at.shown = open.back().shown;
    } else {
      at.shown = at.shown || options_.calls.count(message.name) != 0 || (during != nullptr && during->shown);
    }
    open.push_back(at);
  }
  if (!at.shown) return;
  ++listed_;
  if (options_.json) {
    writeJson(entry, message, took, at);
  } else {
    writeText(entry, message, took, at);
  }
}

void TraceListing::writeText(const RecordedEntry& entry, const Remote::DecodedMessage& message,
                             int64_t tookNs, const Open& at) {
  std::string line = milliseconds(entry.nanoseconds);
  if (line.size() < 10) line.insert(0, 10 - line.size(), ' ');
  line += " ms  ";
  std::string channel = entry.channel;
  channel.resize(18, ' ');
  line += channel;
  line.append(2 * static_cast<size_t>(at.depth), ' ');
  line += Remote::describeMessage(message, options_.maxBytes);
  if (tookNs >= 0) line += "  (" + milliseconds(static_cast<uint64_t>(tookNs)) + " ms)";
  out_ << line << '\n';
}

void TraceListing::writeJson(const RecordedEntry& entry, const Remote::DecodedMessage& message,
                             int64_t tookNs, const Open& at) {
  out_ << "{\"ns\":" << entry.nanoseconds << ",\"channel\":" << jsonString(entry.channel)
       << ",\"from\":" << jsonString(entry.sentByHost ? "host" : "remote") << ",\"depth\":" << message.depth
       << ",\"type\":" << jsonString(message.reply ? "reply" : "request")
       << ",\"name\":" << jsonString(message.name);
  if (!at.during.empty()) out_ << ",\"during\":" << jsonString(at.during);
  if (!message.reply) out_ << ",\"handler\":" << message.handler;
  if (message.result) out_ << ",\"result\":" << *message.result;
  if (message.noHandler) out_ << ",\"noHandler\":true";
  if (tookNs >= 0) out_ << ",\"tookNs\":" << tookNs;
  out_ << ",\"known\":" << (message.known ? "true" : "false")
       << ",\"malformed\":" << (message.malformed ? "true" : "false") << ",\"arguments\":[";
  for (size_t i = 0; i < message.arguments.size(); ++i) {
    const Remote::DecodedArgument& a = message.arguments[i];
    if (i > 0) out_ << ',';
    out_ << "{\"kind\":" << jsonString(Remote::kindName(a.kind));
    switch (a.kind) {
      case Remote::ArgumentKind::Text:
        out_ << ",\"value\":" << jsonString(a.bytes);
        break;
      case Remote::ArgumentKind::Flag:
        out_ << ",\"value\":" << (a.number != 0 ? "true" : "false");
        break;
      case Remote::ArgumentKind::Buffer:
        out_ << (message.reply ? ",\"size\":" : ",\"capacity\":") << a.number;
        if (message.reply) out_ << ",\"present\":" << (a.present ? "true" : "false");
        if (a.present) out_ << ",\"bytes\":" << jsonString(a.bytes);
        break;
      case Remote::ArgumentKind::Value:
        if (message.reply) out_ << ",\"value\":" << (a.present ? jsonString(a.bytes) : std::string("null"));
        break;
      case Remote::ArgumentKind::Block:
        if (message.reply) {
          out_ << ",\"values\":[";
          for (size_t j = 0; j < a.entries.size(); ++j) {
            if (j > 0) out_ << ',';
            out_ << (a.entries[j] ? jsonString(*a.entries[j]) : std::string("null"));
          }
          out_ << ']';
        }
        break;
      default:
        out_ << ",\"value\":" << a.number;
        break;
    }
    out_ << '}';
  }
  out_ << "]}\n";
}

}  // namespace vorn
