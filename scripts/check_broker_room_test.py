#!/usr/bin/env python3
"""Shows what check_broker_room.py lets through and what it fails."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_broker_room  # noqa: E402


def report(**receipts):
    base = {"requested": 40, "acknowledged": 38, "reportedLost": 2, "lostAlthoughAnswered": 0,
            "unresolved": 0, "slowestResultMs": 6200}
    base.update(receipts)
    return {"host": {"duplicatesDelivered": 0, "outOfOrder": 3, "outOfOrderLate": 3},
            "lost": {"withMeans": 0}, "receipts": base}


class ReceiptVerdictTest(unittest.TestCase):
    def test_a_give_up_a_loaded_machine_made_late_passes(self):
        # Rooms on a loaded machine gave up 6 503-6 508 ms after the first send.
        for slowest in (6000, 6508, 7200, check_broker_room.RECEIPT_LIMIT_MS):
            self.assertEqual(check_broker_room.problems_of(report(slowestResultMs=slowest)), [], slowest)

    def test_what_the_library_did_wrong_fails(self):
        cases = [
            (dict(unresolved=1), "without a result"),
            (dict(lostAlthoughAnswered=1, lostAlthoughAnsweredTimes=["r1 to p2"]), "lost although answered"),
            (dict(slowestResultMs=check_broker_room.RECEIPT_LIMIT_MS + 1), "over the give-up"),
        ]
        for receipts, words in cases:
            problems = check_broker_room.problems_of(report(**receipts))
            self.assertEqual(len(problems), 1, receipts)
            self.assertIn(words, problems[0])


class LossVerdictTest(unittest.TestCase):
    def test_a_loss_held_or_stored_fails_a_sender_s_last_signals_too(self):
        cases = [
            (dict(heldByLibrary=1), True),
            (dict(storedByService=2, storedAfterLastHeard=1), True),
            (dict(storedByService=2, storedAfterLastHeard=2), True),
            (dict(nowhere=5), False),
        ]
        for lost, fails in cases:
            room = report()
            room["lost"].update(lost)
            problems = check_broker_room.problems_of(room)
            self.assertEqual(bool(problems), fails, lost)


if __name__ == "__main__":
    unittest.main()
