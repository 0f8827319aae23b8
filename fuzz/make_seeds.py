#!/usr/bin/env python3
# Copyright (c) VornRemote developers. Licensed under the MIT license.
#
# Writes the seed inputs of the fuzz targets into fuzz/seeds/<target>/: well-formed messages
# of the wire format and segment images, from which libFuzzer starts. Run it from the repository
# root after changing the input layout of a target; the seeds are committed.

import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def u32(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def text(value):
    data = value.encode()
    return u32(len(data)) + data


def flag(value):
    return bytes([1 if value else 0])


def request(name, number, *fields):
    return text(name) + u32(number) + b"".join(fields)


def reply(*fields):
    return text("return") + b"".join(fields)


def row_block(values):
    out = u32(len(values))
    for value in values:
        if value is None:
            out += flag(True)
        else:
            out += flag(False) + u32(len(value)) + value
    return out


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# fuzz_remote_call: count, (kind, parameter) pairs, message. Kinds: 0 int, 1 string, 2 flag,
# 3 length-prefixed bytes, 4 view(param), 5 readBytes(param), 6 caller BufferArg(param),
# 7 callee BufferArg, 8 ValueArg, 9 RowBlock, 10 reset, 11 reply over the message, 12 failRead.
def program(ops, message):
    return bytes([len(ops)]) + b"".join(bytes(op) for op in ops) + message


write("fuzz_remote_call", "request_with_buffer", program(
    [(1, 0), (0, 0), (0, 0), (1, 0), (7, 0), (0, 0)],
    request("vorn_component_getCatalogueInformation", 0, u32(17), text("SELECT 1"), u32(4096), u32(0))))
write("fuzz_remote_call", "buffer_reply_larger_than_capacity", program(
    [(1, 0), (0, 0), (6, 8), (0, 0)],
    reply(u32(0), u32(12), u32(1), b"0123456789ab", u32(5))))
write("fuzz_remote_call", "row_block_then_reply", program(
    [(1, 0), (0, 0), (0, 0), (9, 0), (11, 3), (1, 0), (0, 0), (8, 0), (9, 0), (6, 16)],
    reply(u32(0), u32(0), row_block([b"r0c0", None, b"", b"a longer value"]))))
write("fuzz_remote_call", "value_and_views", program(
    [(1, 0), (8, 0), (8, 0), (3, 0), (4, 2), (5, 3), (10, 0), (1, 0), (12, 0), (0, 0)],
    reply(flag(False) + u32(3) + b"abc", flag(True), u32(2) + b"xy", b"\x01\x02\x03\x04\x05")))

# fuzz_channel_dispatch: messages separated by "#~#~"; handler 0 reads text, int, uint, flag, int.
SEPARATOR = b"#~#~"
write("fuzz_channel_dispatch", "plain_request",
      request("vorn_component_configure", 0, text("cfg"), u32(1), u32(32), flag(True), u32(0)))
write("fuzz_channel_dispatch", "nested_call", SEPARATOR.join([
    request("nested", 0, text("outer"), u32(2), u32(16), flag(False), u32(7)),
    reply(u32(0), u32(5), u32(1), b"param", u32(8))]))
write("fuzz_channel_dispatch", "nested_twice", SEPARATOR.join([
    request("nested", 0, text("outer"), u32(2), u32(16), flag(False), u32(7)),
    request("nested", 0, text("inner"), u32(3), u32(8), flag(True), u32(1)),
    reply(u32(0), u32(2), u32(1), b"in", u32(0)),
    reply(u32(0), u32(3), u32(1), b"out", u32(0))]))
write("fuzz_channel_dispatch", "row_block_handler", request("rows", 5, u32(7)))
write("fuzz_channel_dispatch", "no_handler", request("vorn_initialise", 9, u32(1), u32(0)))
write("fuzz_channel_dispatch", "terminate", text("TERMINATE") + SEPARATOR + request("late", 0))


# fuzz_segment_header: receiving end, then 64-byte segment images (12-byte header, 52-byte data area).
SEGMENT = 64
CAPACITY = SEGMENT - 12


def images(message, chunks=None):
    chunks = chunks or [min(CAPACITY, len(message) - i) for i in range(0, len(message), CAPACITY)]
    out = b""
    sent = 0
    for chunk in chunks:
        data = message[sent:sent + chunk][:CAPACITY]
        out += (u32(SEGMENT) + u32(len(message)) + u32(chunk) + data).ljust(SEGMENT, b"\0")
        sent += chunk
    return out


write("fuzz_segment_header", "one_chunk_to_remote", b"\0" + images(b"a message of one chunk"))
write("fuzz_segment_header", "three_chunks_to_host", b"\1" + images(bytes(range(120))))
write("fuzz_segment_header", "exactly_one_capacity", b"\0" + images(b"c" * CAPACITY))
write("fuzz_segment_header", "chunk_above_capacity", b"\1" + images(b"x" * 80, [CAPACITY + 1, 27]))
write("fuzz_segment_header", "chunk_above_missing", b"\0" + images(b"y" * 60, [CAPACITY, 20]))
write("fuzz_segment_header", "empty_message", b"\0" + u32(SEGMENT) + u32(0) + u32(0))
# The host role's limit is 1000 bytes; the remote role has none.
write("fuzz_segment_header", "above_host_limit", b"\1" + images(b"z" * 1001))
write("fuzz_segment_header", "long_claim_to_remote", b"\0" + u32(SEGMENT) + u32(0xFFFFFFFF) + u32(CAPACITY))


# fuzz_host_session: call count, (kind, parameter) pairs, then the remote's script: steps separated
# by "#~#~", each a tag ("M" answer, "A" request on async_fromremote, "H"/"R" raw chunk on the
# answered channel / on async_fromremote) and its bytes. Kinds: 0 defineTargetLibrary, 1 initialise(handle 1 + p % 4),
# 2 getModuleInformation(capacity p), 5 configure, 10 cancelExecution, 13 request, 16 getRecordValue,
# 17 bulkFetch(count p, p % 4 per row, p / 4 rows), 20 getCatalogueInformation(capacity p), 22 terminate,
# 24 lastLoadFailure.
def session(calls, *steps):
    return bytes([len(calls)]) + b"".join(bytes(c) for c in calls) + SEPARATOR.join(steps)


def answer(data):
    return b"M" + data


def raw(length, chunk, data=b""):
    return u32(length) + u32(chunk) + data


INIT = (1, 0)
INIT_REPLY = answer(reply(u32(0), u32(1), u32(0)))
STATUS_REPLY = answer(reply(u32(0), u32(0)))

write("fuzz_host_session", "initialise_configure", session([INIT, (5, 0)], INIT_REPLY, STATUS_REPLY))
write("fuzz_host_session", "services_nested", session(
    [INIT, (13, 0)], INIT_REPLY,
    answer(request("GetParameters", 1, u32(64), u32(0))),
    answer(request("GetPassword", 1, text("db"), u32(64), u32(0))),
    answer(request("GetFilePath", 1, text("in.csv"), u32(4), u32(0))),
    answer(request("Trace", 1, text("nest deeper"))),
    answer(reply(u32(0), text("nest deeper"), u32(0))),
    answer(request("GetOutputDataModel", 1, u32(8), u32(13))),
    answer(reply(u32(0), text("request"), u32(0)))))
write("fuzz_host_session", "bulk_fetch", session(
    [INIT, (17, 41)], INIT_REPLY,
    answer(request("BulkFetch", 1, u32(6), u32(3), u32(2), u32(0))),
    answer(request("Rewind", 1, u32(0))),
    answer(reply(u32(0), u32(41), row_block([b"a", None, b"b"]), u32(3), u32(1), u32(0)))))
write("fuzz_host_session", "bulk_fetch_at_count", session(
    [INIT, (17, 5)], INIT_REPLY,
    answer(request("BulkFetch", 1, u32(4), u32(2), u32(2), u32(7))),
    # Five values of the five asked for; then bytes that read as a sixth (null) value and its counts.
    answer(reply(u32(0), u32(5), row_block([b"a", b"b", b"c", b"d", b"e"]), flag(True), u32(1), u32(6),
                 u32(0)))))
write("fuzz_host_session", "async_messages", session(
    [INIT, (5, 0)], INIT_REPLY,
    b"A" + request("Report", 1, text("50%"), u32(0)),
    b"A" + request("Send", 1, text("throw"), u32(0)),
    STATUS_REPLY))
write("fuzz_host_session", "cancel", session([INIT, (10, 0), (5, 0)], INIT_REPLY, STATUS_REPLY, STATUS_REPLY))
write("fuzz_host_session", "buffers", session(
    [(2, 16), (20, 8), (16, 2)],
    answer(reply(u32(0), u32(5), u32(1), b"vorn!", u32(0))),
    answer(reply(u32(0), text("catalogue"), u32(9), u32(0), u32(0))),
    answer(reply(u32(0), u32(2), flag(False) + u32(3) + b"abc", u32(0)))))
# Bytes after the last field: a size one above the capacity still finds the bytes it claims.
write("fuzz_host_session", "buffer_at_capacity", session(
    [(2, 4), (14, 4)],
    answer(reply(u32(0), u32(4), u32(1), b"abcd", u32(0)) + b"trailing"),
    answer(reply(u32(0), u32(4), u32(1), b"wxyz", u32(0)) + b"trailing")))
write("fuzz_host_session", "raw_chunks", session(
    [INIT, (5, 0)], INIT_REPLY,
    b"R" + raw(23, 23, request("Report", 1, text("x"), u32(0))),
    b"H" + raw(200, 40, b"return")))
# A load that fails, and the reason the session then asks for (kind 24 asks again).
write("fuzz_host_session", "failed_load", session(
    [(0, 0), (24, 0)],
    answer(reply(u32(1), text("module.so"), text(""), flag(False))),
    answer(reply(u32(0), u32(9), u32(1), b"not found", u32(0))),
    answer(reply(u32(2)))))
write("fuzz_host_session", "terminate", session([(22, 0), (5, 0)], answer(text("return"))))
# The session's limits here: 1024 bytes on main, 128 on async_toremote, 256 on async_fromremote.
write("fuzz_host_session", "above_the_limits", session(
    [INIT, (5, 0), (10, 0)], INIT_REPLY,
    b"A" + request("Report", 1, text("r" * 300), u32(0)),
    answer(reply(u32(0), u32(0)) + b"p" * 1100),
    answer(reply(u32(0), u32(0)) + b"q" * 200)))

# The decoder's stream: messages on channels 0-2, separated as fuzz_message_decoder splits them.
SEPARATOR = b"\xffMSG"


def stream(*messages):
    return SEPARATOR.join(bytes([channel]) + data for channel, data in messages)


write("fuzz_message_decoder", "nested_service", stream(
    (0, request("vorn_component_configure", 0, u32(0))),
    (0, request("GetParameters", 2, u32(64), u32(0))),
    (0, reply(u32(0), u32(6), u32(1), b"<P/>..", u32(0))),
    (2, request("Report", 4, text("3/?"), u32(0))),
    (2, reply(u32(0), text(""), u32(0))),
    (0, reply(u32(0), u32(0)))))
write("fuzz_message_decoder", "bulk_fetch", stream(
    (0, request("vorn_component_bulkFetch", 0, u32(4), u32(0), u32(0), u32(0))),
    (0, reply(u32(0), u32(4), row_block([b"a", None, b"", b"bc"]), u32(2), u32(2), u32(0)))))
write("fuzz_message_decoder", "terminate_and_no_handler", stream(
    (0, request("_last_load_failure", 0, u32(4096))),
    (0, reply(u32(2))),
    (0, request("TERMINATE", 0)),
    (0, text("return"))))
