#!/usr/bin/env python3
# Writes the packet seeds of chat_packet, socket_reads, device_stream and
# media_frames: what the testbed's servers send for a sign-in, a join, a
# message, a live play, a cloud playback and a replay, laid out byte for byte
# as they write it. And from the x264 seeds of h264_bitstream and mp4_boxes,
# avcC records whose PPS ends at the record's end, and one byte past it.
# The files are kept in the tree; run this again only to change them. The
# other seeds come from the tools: ffmpeg (x264 clips), speexenc, sox (A-law),
# plistutil (the binary property list), make-pictures.cpp (the pictures).
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def i32(v):
    return struct.pack('<i', v)


def u32(v):
    return struct.pack('<I', v)


def text(s):
    b = s.encode()
    return i32(len(b)) + b


def write(target, name, data):
    os.makedirs(os.path.join(here, target), exist_ok=True)
    with open(os.path.join(here, target, name), 'wb') as f:
        f.write(data)


# ---- chat: 12-byte header (magic, command, length), then the body
MAGIC = 0x87654321


def packet(command, body=b''):
    return u32(MAGIC) + u32(command) + u32(len(body)) + body


def result(code=200, alert=''):
    return i32(code) + text(alert)


def record(fields):
    return i32(4 + len(fields)) + fields


def message(mid, kind, content, user=1001):
    return record(b'2024-05-01 08:00:00' + i32(user) + i32(mid) + bytes([kind]) + i32(len(content)) + content +
                  i32(-1))


def user(uid, nick, manager=0):
    return record(i32(uid) + i32(1) + i32(3) + text(nick) + bytes([manager]))


messages = [message(1, 0, '早上好'.encode()), message(2, 2, b'\x05\x00\x00\x00' + b'Chat-voice.spx'),
            message(3, 1, b'\xff\xd8' + b'p' * 40 + b'\xff\xd9')]
join = result() + i32(7) + i32(2) + user(1001, '王老师', 1) + user(1002, '李妈妈') + i32(len(messages)) + b''.join(messages)
signin = (packet(0x2000E000, result()) + packet(0x2000E001, join) + packet(0x20000004) +
          packet(0x2000E005, result() + i32(4) + i32(1)) + packet(0x2000E006, i32(1) + message(4, 0, b'hi')))
write('chat_packet', 'signin-join-push', signin)
write('chat_packet', 'public-older-refused',
      packet(0x2000000A, result() + i32(1) + messages[0]) + packet(0x2000E002, result() + i32(2) + messages[0] +
                                                                   messages[1]) +
      packet(0x2000E000, result(401, '密码错误')))
write('chat_packet', 'private-list',
      packet(0x2000E017, result() + i32(1) + record(i32(2) + i32(1002) + messages[0][4:])))

write('chat_packet', 'pushes',
      packet(0x20000007, b'2024-05-01 08:00:00' + bytes([1]) + text('明天放假')) +
      packet(0x20000010, i32(8) + i32(1002) + i32(5)) + packet(0x20000011, i32(9) + i32(1002) + text('李爸爸')) +
      packet(0x20000012, i32(12) + i32(1) + i32(3) + text('127.0.0.1') + i32(9005) + bytes([0, 0]) + text('二班')))
write('chat_packet', 'full-size-picture',
      packet(0x10000003, result() + i32(3) + bytes([0]) + i32(44) + b'\xff\xd8' + b'p' * 40 + b'\xff\xd9'))

# ---- the socket's header-and-body read: a set-up byte (the header's length
# less one in the low four bits; 0x10 the chat's header; 0x20 the stream has
# ended), the longest read and the gathering bound (u32 each, 0 none), then
# the stream


def socket_read(setup, longest, gather, stream):
    return bytes([setup]) + u32(longest) + u32(gather) + stream


write('socket_reads', 'chat-packets-gathered', socket_read(0x10, 0, 64 * 1024, signin))
write('socket_reads', 'chat-body-past-the-longest-read', socket_read(0x10, 64, 64 * 1024, signin))
counted = u32(3) + b'abc' + u32(0) + u32(5) + b'hello' + u32(9) + b'cut short'[:4]
write('socket_reads', 'counted-packets-within-a-bound', socket_read(0x03, 0, 24, counted))
write('socket_reads', 'counted-packet-at-the-end-of-the-stream', socket_read(0x23, 0, 100, counted))

# ---- device server: play type, the error code so far, the 25-byte reply, frames
DEVICE_MAGIC = 0x87654321


def device_reply(command, result=200, width=640, height=480, audio=1, rate=25):
    return (u32(DEVICE_MAGIC) + u32(25) + u32(command) + i32(result) + struct.pack('<hH', width, height) +
            bytes([audio, rate]) + b'\0' * 3)


def device_frame(kind, payload, cloud=False):
    return bytes([kind]) + i32(len(payload)) + (b'\0' * 18 if cloud else b'') + payload


nal = b'\x00\x00\x00\x01\x65' + b'\x88' * 40
write('device_stream', 'live',
      bytes([0]) + i32(0) + device_reply(0x30000001) + device_frame(10, nal) + device_frame(8, b'\xd5' * 320) +
      device_frame(9, b'\x00\x00\x00\x01\x41' + b'\x9a' * 20) + device_frame(0x63, b''))
write('device_stream', 'cloud-playback',
      bytes([2]) + i32(0) + device_reply(0x30000006) + device_frame(10, nal, True) + device_frame(0x63, b'', True))
write('device_stream', 'refused-talk', bytes([1]) + i32(0) + device_reply(0x30000100, result=404))

# ---- media and replay servers: which client, the 16-byte login reply, the
# stream description, then frames (type, length, 8-byte pts, payload) each
# followed by the byte that lets the clock run
MEDIA_MAGIC = 0x87654321


def login(command, result=200):
    return u32(MEDIA_MAGIC) + u32(16) + u32(command) + i32(result)


def frame(kind, pts, payload, wait=3):
    return bytes([kind]) + u32(len(payload)) + struct.pack('<Q', pts) + payload + bytes([wait])


adts = bytes([0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC]) + b'\x21' * 9
frames = (frame(10, 0, nal) + frame(8, 0, adts) + frame(9, 40000, b'\x00\x00\x00\x01\x41' + b'\x9a' * 20) +
          frame(8, 23000, adts, 9))
write('media_frames', 'push-login', bytes([0]) + login(0x31000001))
write('media_frames', 'live-play', bytes([1]) + login(0x34000001) + bytes([1, 25]) + struct.pack('<HH', 1280, 720) +
      bytes([1]) + frames)
replay_params = u32(12) + u32(60000) + struct.pack('<Q', 1000000) + bytes([1, 25]) + struct.pack('<HH', 640, 360) + \
    bytes([1])
write('media_frames', 'replay', bytes([2]) + login(0x68000001) + replay_params + frames +
      bytes([13]) + u32(0) + struct.pack('<Q', 5000000) + frame(10, 5000000, nal) + bytes([0]) + u32(0))
write('media_frames', 'replay-time-range-refused', bytes([6]) + login(0xB8000001, 404))

# ---- avcC records on the PPS's bound: x264's record without the four bytes a
# High profile adds after the PPS (so the PPS ends the record, as a Main
# profile's does), then that PPS's length one more than what is left


def read(target, name):
    with open(os.path.join(here, target, name), 'rb') as f:
        return f.read()


def pps_end(record):
    sps_len = struct.unpack('>H', record[6:8])[0]
    at = 8 + sps_len  # the PPS count, its length, the PPS
    return at, at + 3 + struct.unpack('>H', record[at + 1:at + 3])[0]


def pps_bound_records(record):
    at, end = pps_end(record)
    cut = record[:end]
    past = bytearray(cut)
    past[at + 1:at + 3] = struct.pack('>H', end - at - 3 + 1)
    return cut, bytes(past)


# h264_bitstream: the pick (1: a record), its size, the record, slices.
stream = read('h264_bitstream', 'avcc-and-slices')
size = struct.unpack('>H', stream[1:3])[0]
for name, record in zip(['avcc-pps-at-record-end', 'avcc-pps-one-past-record-end'],
                        pps_bound_records(stream[3:3 + size])):
    write('h264_bitstream', name, stream[:1] + struct.pack('>H', len(record)) + record + stream[3 + size:])

# mp4_boxes: the clip with its avcC box's record so cut; the boxes around it
# and the chunk offsets (its mdat comes after) shrink to match.
clip = read('mp4_boxes', 'x264-clip.mp4')
path = []  # (offset, size) of moov ... avcC
at = 0
for kind, header in [(b'moov', 8), (b'trak', 8), (b'mdia', 8), (b'minf', 8), (b'stbl', 8), (b'stsd', 16),
                     (b'avc1', 8 + 78), (b'avcC', 8)]:
    while clip[at + 4:at + 8] != kind:
        at += struct.unpack('>I', clip[at:at + 4])[0]
    path.append((at, struct.unpack('>I', clip[at:at + 4])[0]))
    at += header
avcc_at, avcc_size = path[-1]
record = clip[avcc_at + 8:avcc_at + avcc_size]
stbl_at, stbl_size = path[4]
for name, new in zip(['avcc-pps-at-record-end', 'avcc-pps-one-past-record-end'], pps_bound_records(record)):
    shrink = len(record) - len(new)
    out = bytearray(clip[:avcc_at + 8] + new + clip[avcc_at + avcc_size:])
    for box_at, box_size in path:
        out[box_at:box_at + 4] = struct.pack('>I', box_size - shrink)
    stco = clip.find(b'stco', stbl_at, stbl_at + stbl_size) - 4 - shrink
    for i in range(struct.unpack('>I', out[stco + 12:stco + 16])[0]):
        entry = stco + 16 + 4 * i
        out[entry:entry + 4] = struct.pack('>I', struct.unpack('>I', out[entry:entry + 4])[0] - shrink)
    write('mp4_boxes', name, bytes(out))
