#!/usr/bin/python3
"""ech35 print on a terminal: a pseudo-terminal is the command's controlling
terminal, as a person's would be. The questions (device dialog, preview,
message box) are asked there, also when stderr goes to a file; answers given
as options are not asked; TERM=dumb gets no escapes.

usage: terminal_test.py [CASE...]   (ECH35_BINARY names the command)
"""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ECH35 = os.environ.get("ECH35_BINARY", "build/ech35")


class Terminal:
    """The command running with a pseudo-terminal as its terminal."""

    def __init__(self, argv, cwd, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execve("/bin/sh", ["sh", "-c", argv], env)
        self.seen = ""
        self.status = None

    def read(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return False
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            return None
        self.seen += chunk.decode("utf-8", errors="replace")
        return True

    def expect(self, text, timeout=60):
        """Waits until text has shown since the last expect; what came before it is dropped."""
        end = time.monotonic() + timeout
        while text not in self.seen:
            left = end - time.monotonic()
            if left <= 0 or self.read(left) is None:
                raise AssertionError(f"{text!r} not shown; the terminal showed:\n{self.seen}")
        before, _, after = self.seen.partition(text)
        self.seen = after
        return before

    def send(self, line):
        os.write(self.fd, (line + "\n").encode())

    def finish(self, timeout=60):
        end = time.monotonic() + timeout
        while time.monotonic() < end and self.read(end - time.monotonic()):
            pass
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        self.status = os.waitstatus_to_exitcode(status)
        return self.seen


class TerminalRuns(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ech35-tty-")
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "LANG"))}
        self.env.update(LANG="C.UTF-8", TERM="xterm", HOME=self.dir, ECH35_DB=os.path.join(self.dir, "demo.db"))
        subprocess.run([ECH35, "demo-db", "demo.db"], cwd=self.dir, check=True, stdout=subprocess.DEVNULL)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def start(self, args, env=None):
        e = dict(self.env)
        e.update(env or {})
        return Terminal(f"'{ECH35}' print --user ana --app FACTURACION --company 01 {args}", self.dir, e)

    def test_preview_asks_at_once_and_draws_only_what_is_asked(self):
        t = self.start("--dialog confirm --invoice 1001 --invoice 1003 --dest Disco --tmpfile f.pdf")
        t.expect("Preview: 3 pages")
        t.expect("Print these pages? [y/n] ")
        t.send("l")
        listed = t.expect("Print these pages? [y/n] ")
        for line in ("1  invoice 1001", "2  invoice 1003", "3  invoice 1003"):
            self.assertIn(line, listed)
        t.send("2")
        drawn = t.expect("Print these pages? [y/n] ")
        self.assertIn("page 2 (invoice 1003): ", drawn)
        png = drawn.split("page 2 (invoice 1003): ")[1].split()[0]
        self.assertTrue(os.path.exists(png), drawn)
        self.assertEqual(len(os.listdir(os.path.dirname(png))), 1, "one page drawn")
        t.send("w 1,3 pictures")
        t.expect("2 pages drawn: ")
        t.expect("Print these pages? [y/n] ")
        t.send("y")
        t.finish()
        self.assertEqual(t.status, 0)
        self.assertTrue(os.path.exists(os.path.join(self.dir, "f.pdf")))
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "pictures"))), ["page001.png", "page003.png"])
        self.assertFalse(os.path.exists(png), "the preview's own pictures go with it")

    def test_with_stderr_in_a_file_the_questions_still_come_to_the_terminal(self):
        t = self.start("--invoice 1001 --invoice 1005 --dest Disco --tmpfile f.pdf 2>err.txt")
        t.expect("Output device for ECH35")
        for _ in range(6):  # Enter keeps every field as the options set it
            t.expect("]: ")
            t.send("")
        t.expect("Confirm, cancel or give up (c/x/g) [c]: ")
        t.send("")
        t.expect("Tercero No Encontrado")
        t.expect("(press Enter)")
        t.send("")
        t.expect("Print these pages? [y/n] ")
        t.send("n")
        said = t.finish()
        self.assertEqual(t.status, 0)
        with open(os.path.join(self.dir, "err.txt"), encoding="utf-8") as f:
            err = f.read()
        self.assertNotIn("\x1b", err, "stderr is no terminal: no escapes in it")
        self.assertNotIn("Print these pages", err)
        self.assertIn("ech35: nothing printed (1 page): the preview was answered no\n", err)
        self.assertIn("invoice 1005: customer X999 not found", err)
        self.assertNotIn("nothing printed", said)

    def test_answers_given_as_options_are_not_asked(self):
        t = self.start("--dialog confirm --preview-answer print --invoice 1001 --dest Disco --tmpfile f.pdf")
        said = t.finish()
        self.assertEqual(t.status, 0, said)
        self.assertNotIn("Output device", said)
        self.assertNotIn("Print these pages", said)
        self.assertTrue(os.path.exists(os.path.join(self.dir, "f.pdf")))

    def test_the_dialog_given_as_an_option_the_preview_alone_is_asked(self):
        t = self.start("--dialog confirm --invoice 1001")
        t.expect("Print these pages? [y/n] ")
        t.send("n")
        said = t.finish()
        self.assertEqual(t.status, 0)
        self.assertNotIn("Output device", said)

    def test_the_preview_answered_as_an_option_the_dialog_alone_is_asked(self):
        t = self.start("--preview-answer close --invoice 1001 --dest Disco --tmpfile f.pdf")
        t.expect("Output device for ECH35")
        t.expect("Destination (Disco, Archivo, MetaFile, Impresora or the name of a print queue; blank for the "
                 "printer) [Disco]: ")
        t.send("Dsico")  # names nothing: asked again
        t.expect("the name of a print queue")
        t.expect("[Disco]: ")
        t.send("")
        for _ in range(5):
            t.expect("]: ")
            t.send("")
        t.expect("(c/x/g) [c]: ")
        t.send("")
        said = t.finish()
        self.assertEqual(t.status, 0, said)
        self.assertNotIn("Print these pages", said)

    def test_progress_box_shows_the_invoices_done(self):
        t = self.start("--dialog confirm --preview-answer close --invoice 1001 --invoice 1002")
        said = t.finish()
        self.assertEqual(t.status, 0, said)
        self.assertIn("Generando   Reporte", said)
        self.assertIn("2 of 2 invoices (100 %)", said)
        self.assertIn("\x1b[", said)

    def test_quiet_draws_no_progress_and_says_nothing_but_asks(self):
        t = self.start("--dialog confirm --invoice 1001 --invoice 9999 --quiet")
        before = t.expect("Print these pages? [y/n] ")
        t.send("n")
        said = t.finish()
        self.assertEqual(t.status, 0)
        self.assertNotIn("Generando", before)
        self.assertNotIn("ech35:", before + said)

    def test_a_dumb_terminal_gets_no_escapes(self):
        t = self.start("--dialog confirm --invoice 1001 --invoice 1002", env={"TERM": "dumb"})
        t.expect("Print these pages? [y/n] ")
        t.send("n")
        said = t.finish()
        self.assertEqual(t.status, 0)
        self.assertNotIn("\x1b", said)
        self.assertNotIn("Generando   Reporte", said)
        self.assertIn("nothing printed (2 pages): the preview was answered no", said)


if __name__ == "__main__":
    names = sys.argv[1:]
    suite = unittest.TestSuite(TerminalRuns(n) for n in names) if names else \
        unittest.defaultTestLoader.loadTestsFromTestCase(TerminalRuns)
    ok = unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful()
    sys.exit(0 if ok else 1)
