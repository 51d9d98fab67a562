#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target under fuzz/corpus/<target>/.

The targets split their input with libFuzzer's FuzzedDataProvider, which
takes texts from the front of the input (a backslash followed by another
character ends a text, two backslashes are one) and numbers from the back.
Each seed is written in that layout from the fields a target reads, in the
order it reads them, so that the fuzzer starts from meaningful signals.
Run it after changing what a target reads; the seeds are kept in the tree.
"""
import json
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


class Seed:
    def __init__(self):
        self.front = bytearray()
        self.back = []  # bytes in the order the provider takes them

    def text(self, value):
        data = value.encode() if isinstance(value, str) else value
        self.front += data.replace(b"\\", b"\\\\") + b"\\x"
        return self

    def rest(self, value):
        self.front += value.encode()
        return self

    def small(self, offset):
        """A number read from one byte: the offset from the range's minimum."""
        self.back.append(offset & 0xFF)
        return self

    def int32(self, value):
        """A full-range 32-bit number."""
        unsigned = (value + 2**31) & 0xFFFFFFFF
        self.back.extend(unsigned.to_bytes(4, "big"))
        return self

    def unsigned(self, value, size):
        """An unsigned number of size bytes, or a signed one already offset."""
        self.back.extend(value.to_bytes(size, "big"))
        return self

    def int64(self, value):
        """A full-range 64-bit number."""
        return self.unsigned(value + 2**63, 8)

    def maybe_text(self, value):
        """A MaybeText: never null here."""
        return self.small(1).text(value)

    def bytes(self):
        return bytes(self.front) + bytes(reversed(self.back))


def signal(sender, seq, stype=0, receivers=(), t=1000, **extra):
    body = {"ruIds": list(receivers), "stype": stype, "suId": sender, "seq": seq, "t": t}
    body.update(extra)
    return json.dumps(body, separators=(",", ":"))


RECEIVED = [
    signal("u1", 5, actns=[{"kind": "chat", "text": "hello"}]),
    signal("u1", 6, receivers=["me"]),
    signal("u2", 1, stype=5001),
    signal("u2", 2, stype=5002),
    signal("u2", 3, stype=5003),
    signal("u3", 1, stype=1, actns=[{"kivVersion": "2.3.4"}, {"kivVersion": "2.1"}, {}]),
    signal("u3", 2, stype=5009, actns=[{"kivVersion": "2.3.4", "x": [1]}]),
    signal("u3", 3, stype=5010, actns=[]),
    signal("u4", 1, stype=5012, actns=[{"kivReceiptId": "A1B2C3D4-0000-4bcd-8888-000000000001"}]),
    signal("u4", 2, stype=3, actns=[{"kivReceiptId": "A1B2C3D4-0000-4bcd-8888-000000000002"}]),
    signal("u5", 1, stype="5004", av=None),
    '{"ruIds":[],"t":18446744073709551615,"seq":2147483647,"suId":"u6"}',
    '{"ruIds":"me","seq":-2147483648}',
    "[1,2,3]",
    "not json",
]


def service_road():
    seeds = []
    for i in range(0, len(RECEIVED), 3):
        group = RECEIVED[i:i + 3]
        seed = Seed().small(len(group) - 1)
        for text in group:
            seed.maybe_text(text)
        seeds.append(seed.rest(signal("u1", 9)))
    return seeds


def other_road():
    seeds = []
    for gap in (1, 3, 30, 31):
        copies = [signal("u1", 5 + k) for k in range(1, min(gap, 8) + 1)]
        seed = Seed().text("u1").int32(5).small(len(copies) - 1)
        for copy in copies:
            seed.maybe_text(copy)
        seed.small(1)  # two reveals
        for reveal in (gap + 1, gap + 2):
            seed.small(0).small(reveal - 1)
        seeds.append(seed)
    seeds.append(Seed().text("").int32(-1).small(0).maybe_text('{"seq":0}').small(0)
                 .small(0).small(0))
    return seeds


def page(texts):
    return json.dumps({"code": 200, "data": {"list": texts}}, separators=(",", ":"))


def history_reply():
    def replies(seed, answers):
        seed.small(len(answers))
        for answer, length, terminate, text in answers:
            seed.small(1 if answer else 0)
            if not answer:
                seed.int32(length)
            seed.small(1 if terminate else 0)
            seed.text(text)
        return seed

    full = page(RECEIVED[:4])
    seeds = []
    for mid, area in (
        ([(True, 0, True, full)], [(True, 0, True, page([signal("u1", 5), signal("u1", 7)]))]),
        ([(False, 3000, True, ""), (True, 0, True, full)], [(False, 0, True, "")]),
        ([(True, 0, False, full)], [(True, 0, True, '{"code":500}')]),
        ([(True, 0, True, '{"code":200,"data":{}}')], [(False, 2**30 + 5, True, "")]),
    ):
        seed = replies(Seed(), mid)
        replies(seed, area)
        seed.small(1).text(signal("u1", 5))
        seeds.append(seed.rest(signal("u1", 6)))
    return seeds


def last_signal_time():
    texts = ['{"mb":"{\\"t\\":123}"}', '{"mb":"{\\"t\\":18446744073709551615}"}',
             '{"mb":{"t":5}}', '{"mb":"{\\"t\\":\\"7\\"}"}', "{}", "[]", ""]
    return [t.encode() for t in texts]


def host_requests():
    base = '{"receiverUserIds":["u1"],"stype":0}'
    body = '[{"kind":"chat","text":"hi"}]'
    seeds = []
    send = (Seed().small(1).small(0).small(5).maybe_text(base).maybe_text(body)
            .maybe_text("custom").maybe_text("sendCallback").int32(1))
    seeds.append(send)
    for which, text in ((0, '{"data":{"room":"r1"}}'), (1, '{"a":1}'), (2, "{}"), (3, "[1]"),
                        (4, "not json")):
        seed = Seed().small(0).small(0).small(which)
        for value in (1, 2, 3, 4):
            seed.int32(value)
        seeds.append(seed.maybe_text("u1").maybe_text(text))
    return seeds


def notifications():
    seeds = []
    for which in range(13):
        seed = Seed().small(0).small(which).int32(1).int32(2)
        for text in ("u1", "Ann", "http://face", '{"k":1}'):
            seed.maybe_text(text)
        seeds.append(seed)
    held = Seed().small(2).small(13).small(1).text("inviteCallback").int32(1)
    held.small(14).small(2).int32(0).maybe_text("ok").maybe_text("{}")
    seeds.append(held)
    enter = Seed().small(1).small(13).small(0).small(14).small(0).int32(0)
    enter.small(0).small(0)  # null msg and data
    seeds.append(enter)
    return seeds


def service_mapping():
    pushed = signal("mallory", 3, stype=1001, actns=[{"text": "hi"}])
    beat = json.dumps({"name": "Bob", "extra": json.dumps({"udp": "127.0.0.1:7000"}), "online": True})
    deep = "[" * 1001 + "]" * 1001
    return [
        Seed().small(0).text("bob").small(0).int64(1767225600123).text(pushed),
        Seed().small(0).text("bob").small(1).text("kiv.726f6f6d.sig.zz").int64(1).text(pushed),
        Seed().small(0).text("bob").small(0).int64(5).text(deep),
        Seed().small(1).small(1).text("tom").small(0).text(beat),
        Seed().small(1).small(0).text("sue").small(0).text(json.dumps({"online": False})),
        Seed().small(2).text(json.dumps({"receiverUserIds": ["bob"], "stype": 1001, "t": 5}))
        .text(json.dumps([{"text": "hi", "kivVersion": "1.0.0"}])),
    ]


def participant_intake():
    copy = signal("bob", 7, stype=1001, t=1767225600123, actns=[{"text": "hi"}])
    loopback = 0x0100007F  # 127.0.0.1 as the socket holds it
    seeds = []
    for kind in (0, 1, 2):
        seeds.append(Seed().small(3).unsigned(loopback, 4).unsigned(0x1B58, 2).text("bob")
                     .small(kind).unsigned(loopback, 4).unsigned(0x9C41, 2)
                     .unsigned(1767225600123000, 8).text(copy))
    seeds.append(Seed().small(0).unsigned(loopback, 4).unsigned(1, 2).unsigned(9, 8)
                 .text("[" * 1001 + "]" * 1001))
    return seeds


TARGETS = {
    "service_road": service_road,
    "other_road": other_road,
    "history_reply": history_reply,
    "last_signal_time": last_signal_time,
    "host_requests": host_requests,
    "notifications": notifications,
    "service_mapping": service_mapping,
    "participant_intake": participant_intake,
}


def main():
    for name, make in TARGETS.items():
        folder = os.path.join(HERE, "corpus", name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for index, seed in enumerate(make()):
            data = seed if isinstance(seed, bytes) else seed.bytes()
            with open(os.path.join(folder, "seed_%02d" % index), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main()
