#!/usr/bin/python3
"""The run's page in a real browser: ech35 print --preview web / --dialog web
against the demo database, driven through headless chromium.

Run by CTest, one case per test (python3 web_page_test.py CASE). The browser
comes from the WebDriver of scripts/test-services/chromium
(ECH35_TEST_WEBDRIVER) or, without it, from a chromedriver started here;
without either the browser cases skip (exit 77). ECH35_BINARY names the
command; screenshots of the preview and of the dialog are kept in
ECH35_ARTIFACTS (web-preview.png, web-dialog.png).
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

ECH35 = os.environ.get("ECH35_BINARY", "build/ech35")
ARTIFACTS = os.environ.get("ECH35_ARTIFACTS", ".")
INVOICES = ["1001", "1002", "1003"]
SKIP = 77

# How many pixels of a drawn page, scaled to 400 across on white, are not
# white (-1: the picture has not loaded).
INK_SCRIPT = """
const img = arguments[0].querySelector('img');
if (!img || !img.complete || img.naturalWidth === 0) return -1;
const c = document.createElement('canvas');
c.width = 400; c.height = Math.round(400 * img.naturalHeight / img.naturalWidth);
const g = c.getContext('2d');
g.fillStyle = '#fff'; g.fillRect(0, 0, c.width, c.height);
g.drawImage(img, 0, 0, c.width, c.height);
const d = g.getImageData(0, 0, c.width, c.height).data;
let n = 0;
for (let i = 0; i < d.length; i += 4) if (d[i] < 200 || d[i + 1] < 200 || d[i + 2] < 200) n++;
return n / (c.width * c.height);
"""


def browser():
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        raise unittest.SkipTest("python3-selenium is not installed")
    options = webdriver.ChromeOptions()
    if os.path.exists("/usr/bin/chromium"):
        options.binary_location = "/usr/bin/chromium"
    # --no-sandbox: the tests run as root in CI, where chromium's sandbox cannot start.
    for a in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
              "--window-size=1280,960", "--lang=es"]:
        options.add_argument(a)
    remote = os.environ.get("ECH35_TEST_WEBDRIVER")
    if remote:
        return webdriver.Remote(command_executor=remote, options=options)
    driver = shutil.which("chromedriver")
    if not driver:
        raise unittest.SkipTest("no WebDriver (chromium-driver) on this machine")
    return webdriver.Chrome(service=Service(driver), options=options)


def pdf_pages(path):
    out = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    raise AssertionError("pdfinfo gave no page count for " + path)


def wait_for(what, timeout=30, step=0.1):
    end = time.monotonic() + timeout
    while True:
        v = what()
        if v:
            return v
        if time.monotonic() > end:
            raise AssertionError("timed out waiting")
        time.sleep(step)


class Run:
    """One ech35 print run with the page in the browser, into PDF file dir/out.pdf."""

    def __init__(self, dir, db, *args):
        self.dir = dir
        self.pdf = os.path.join(dir, "out.pdf")
        self.url_file = os.path.join(dir, "url")
        self.summary_file = os.path.join(dir, "summary.json")
        self.stderr = open(os.path.join(dir, "stderr.txt"), "w+")
        cmd = [ECH35, "print", "--db", db, "--user", "ana", "--app", "FACTURACION", "--company", "01",
               "--dest", "Disco", "--printer", "PDF", "--tmpfile", self.pdf,
               "--preview-url-file", self.url_file, "--no-browser", "--summary", self.summary_file]
        for i in INVOICES:
            cmd += ["--invoice", i]
        self.proc = subprocess.Popen(cmd + list(args), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=self.stderr)

    def url(self):
        def read():
            if self.proc.poll() is not None:
                raise AssertionError("ech35 ended before it served the page: " + self.err())
            if os.path.exists(self.url_file):
                return open(self.url_file).read().strip()
            return None
        return wait_for(read)

    def wait(self, timeout=60):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise AssertionError("ech35 did not end: " + self.err())

    def err(self):
        self.stderr.flush()
        self.stderr.seek(0)
        return self.stderr.read()

    def summary(self):
        with open(self.summary_file) as f:
            return json.load(f)


# Stray connections from another process, on the loopback interface only:
# idle ones that send nothing and slow ones that send their headers a byte at
# a time, each opened again when the server closes it, until stdin closes or
# a minute has passed.
STRAY_SCRIPT = r"""
import select, socket, sys, time
port, idle_count = int(sys.argv[1]), int(sys.argv[2])
def connect():
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    s.setblocking(False)
    return s
idle = [connect() for _ in range(idle_count)]
slow = [[connect(), 0] for _ in range(8)]
head = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "
print("ready", flush=True)
end = time.monotonic() + 60
while time.monotonic() < end:
    if select.select([sys.stdin], [], [], 0.3)[0]:
        break
    for entry in slow:
        try:
            entry[0].send(head[entry[1]:entry[1] + 1] if entry[1] < len(head) else b"x")
            entry[1] += 1
        except OSError:
            entry[0].close()
            entry[:] = [connect(), 0]
    for i, s in enumerate(idle):
        try:
            if s.recv(1) == b"":
                raise OSError("closed")
        except BlockingIOError:
            pass
        except OSError:
            s.close()
            idle[i] = connect()
"""


class Strays:
    """The stray connections of STRAY_SCRIPT, in a process of their own."""

    def __init__(self, url, idle):
        port = url.split("//")[1].split("/")[0].split(":")[1]
        self.proc = subprocess.Popen(["/usr/bin/python3", "-c", STRAY_SCRIPT, port, str(idle)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise AssertionError("the stray connections did not start")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class WebPage(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="ech35-web-")
        self.dir = self.tmp.name
        self.db = os.path.join(self.dir, "demo.db")
        subprocess.run([ECH35, "demo-db", self.db], check=True, stdout=subprocess.DEVNULL)
        self.runs = []
        self.driver = None

    def tearDown(self):
        if self.driver is not None:
            self.driver.quit()
        for r in self.runs:
            if r.proc.poll() is None:
                r.proc.kill()
                r.proc.wait()
            r.stderr.close()
        self.tmp.cleanup()

    def start(self, *args):
        r = Run(self.dir, self.db, *args)
        self.runs.append(r)
        return r

    def open(self, url):
        if self.driver is None:
            self.driver = browser()
        self.driver.get(url)

    def css(self, selector):
        return self.driver.find_elements("css selector", selector)

    def wait_pages(self):
        return wait_for(lambda: self.css("[data-page]"))

    def ink(self, page):
        self.driver.execute_script("arguments[0].scrollIntoView()", page)
        return wait_for(lambda: (lambda v: v if v >= 0 else None)(self.driver.execute_script(INK_SCRIPT, page)))

    def click(self, action):
        self.css('[data-action="%s"]' % action)[0].click()

    def test_preview_shows_every_page_and_imprimir_prints_them(self):
        r = self.start("--preview", "web")
        self.open(r.url())
        pages = self.wait_pages()
        self.assertEqual([p.get_attribute("data-page") for p in pages], [str(n) for n in range(1, len(pages) + 1)])
        self.assertEqual(self.css("#total")[0].text, str(len(pages)))
        for p in pages:
            self.assertGreater(self.ink(p), 0.005, "page %s is blank" % p.get_attribute("data-page"))

        # Navigation and zoom.
        number = self.css("#numero")[0]
        self.css('[data-nav="first"]')[0].click()
        self.assertEqual(number.get_attribute("value"), "1")
        self.css('[data-nav="next"]')[0].click()
        self.assertEqual(number.get_attribute("value"), "2")
        self.css('[data-nav="last"]')[0].click()
        self.assertEqual(number.get_attribute("value"), str(len(pages)))
        self.css('[data-nav="previous"]')[0].click()
        self.assertEqual(number.get_attribute("value"), str(len(pages) - 1))
        img = pages[0].find_element("css selector", "img")
        self.css('[data-zoom="real"]')[0].click()
        self.assertAlmostEqual(img.size["width"], 8.5 * 96, delta=2)  # a letter page at 100 %
        self.css('[data-zoom="pagina-completa"]')[0].click()
        height = self.driver.execute_script("return document.getElementById('area').clientHeight")
        self.assertLessEqual(img.size["height"], height)
        self.css('[data-nav="first"]')[0].click()
        self.driver.save_screenshot(os.path.join(ARTIFACTS, "web-preview.png"))

        self.click("print")
        self.assertEqual(r.wait(), 0, r.err())
        s = r.summary()
        self.assertEqual(len(s["pages"]), len(pages))
        self.assertTrue(s["printed"])
        self.assertEqual(pdf_pages(r.pdf), len(pages))

    def test_cerrar_prints_nothing(self):
        r = self.start("--preview", "web")
        self.open(r.url())
        self.wait_pages()
        self.click("close")
        self.assertEqual(r.wait(), 0, r.err())
        self.assertFalse(os.path.exists(r.pdf))
        self.assertFalse(r.summary()["printed"])

    def test_a_request_without_the_token_gets_404(self):
        r = self.start("--preview", "web")
        url = r.url()
        origin, token = url.rstrip("/").rsplit("/", 1)
        host = origin.split("//")[1]
        wrong = ("0" if token[0] != "0" else "1") + token[1:]
        cases = [(origin + "/", None, 404), (origin + "/state", None, 404), (origin + "/" + wrong + "/", None, 404),
                 (origin + "/" + wrong + "/state", None, 404), (origin + "/" + token[:-1] + "/state", None, 404),
                 (origin + "/" + token, None, 404), (origin + "/../" + token + "/state", None, 404),
                 (url + "state", "evil.example:" + host.split(":")[1], 404),  # another site's name for us
                 (url + "page/99", None, 404), (url + "state", None, 200), (url, None, 200)]
        for address, host_header, status in cases:
            with self.subTest(address=address, host=host_header):
                req = urllib.request.Request(address, headers={"Host": host_header} if host_header else {})
                try:
                    got = urllib.request.urlopen(req, timeout=10).status
                except urllib.error.HTTPError as e:
                    got = e.code
                self.assertEqual(got, status)
        seq = json.load(urllib.request.urlopen(url + "state", timeout=10))["seq"]
        answer = json.dumps({"seq": seq, "action": "close"}).encode()
        # An answer from elsewhere is refused; the page's own origin is taken.
        for headers, status in [({}, 403), ({"Origin": "http://evil.example"}, 403), ({"Origin": origin}, 200)]:
            with self.subTest(origin=headers.get("Origin")):
                req = urllib.request.Request(url + "answer", data=answer, headers=headers)
                try:
                    got = urllib.request.urlopen(req, timeout=10).status
                except urllib.error.HTTPError as e:
                    got = e.code
                self.assertEqual(got, status)
        self.assertEqual(r.wait(), 0, r.err())
        self.assertFalse(os.path.exists(r.pdf))

    def test_dialog_confirms_changed_copies_and_the_run_honours_them(self):
        r = self.start("--dialog", "web", "--preview", "web")
        self.open(r.url())
        copies = wait_for(lambda: self.css('[data-field="KRD:NCOPIAS"]'))[0]
        wait_for(lambda: copies.get_attribute("value") == "1")
        self.assertEqual(self.css('[data-field="KRD:DESTINO"]')[0].get_attribute("value"), "Disco")
        self.assertEqual(self.css('[data-field="KRD:TMPFILE"]')[0].get_attribute("value"), r.pdf)
        self.assertEqual(self.css('[data-field="KRD:GENPRINT"]')[0].get_attribute("value"), "PDF")
        self.driver.save_screenshot(os.path.join(ARTIFACTS, "web-dialog.png"))
        # Answers the globals cannot hold are refused at their field, and the
        # dialog stays. They are set past the page's own limits (maxlength), as
        # any client could send them.
        refused = [("KRD:NCOPIAS", "1000"), ("KRD:NCOPIAS", "0"), ("KRD:NCOPIAS", "2.5"),
                   ("KRD:DESTINO", "Impresoras"), ("KRD:TMPFILE", "x" * 61), ("KRD:GENPRINT", "p" * 31),
                   ("KRD:TYPEFACE", "f" * 21)]
        for field, value in refused:
            with self.subTest(field=field, value=value):
                box = self.css('[data-field="%s"]' % field)[0]
                before = box.get_attribute("value")
                self.driver.execute_script("arguments[0].value = arguments[1]", box, value)
                self.click("confirm")
                wait_for(lambda: box.get_attribute("aria-invalid") == "true")
                self.assertNotEqual(self.css("#mensaje")[0].text, "")
                self.driver.execute_script("arguments[0].value = arguments[1]", box, before)
        copies.clear()
        copies.send_keys("2")
        self.click("confirm")
        pages = self.wait_pages()  # the preview follows in the same page
        self.click("print")
        self.assertEqual(r.wait(), 0, r.err())
        self.assertEqual(pdf_pages(r.pdf), 2 * len(pages))

    def test_dialog_alone_confirms_and_the_preview_answer_prints(self):
        r = self.start("--dialog", "web", "--preview-answer", "print")
        self.open(r.url())
        copies = wait_for(lambda: self.css('[data-field="KRD:NCOPIAS"]'))[0]
        wait_for(lambda: copies.get_attribute("value") == "1")
        copies.clear()
        copies.send_keys("3")
        self.click("confirm")
        wait_for(lambda: "Dispositivo aceptado" in self.css("#aviso")[0].text)
        self.assertEqual(r.wait(), 0, r.err())
        self.assertEqual(pdf_pages(r.pdf), 3 * len(r.summary()["pages"]))

    def test_dialog_cancelled_gives_response_2(self):
        # Cancelar, or Esc in a field.
        from selenium.webdriver.common.keys import Keys
        for how in ["button", "Esc"]:
            with self.subTest(how=how):
                for f in ("url", "summary.json"):
                    if os.path.exists(os.path.join(self.dir, f)):
                        os.remove(os.path.join(self.dir, f))
                r = self.start("--dialog", "web", "--preview", "web")
                self.open(r.url())
                copies = wait_for(lambda: self.css('[data-field="KRD:NCOPIAS"]'))[0]
                wait_for(lambda: copies.get_attribute("value") == "1")
                if how == "button":
                    self.click("cancel")
                else:
                    copies.send_keys(Keys.ESCAPE)
                self.assertEqual(r.wait(), 3, r.err())
                self.assertEqual(r.summary()["response"], 2)
                self.assertFalse(os.path.exists(r.pdf))

    def test_closing_the_tab_is_giving_up_or_cerrar(self):
        # The dialog closed: given up (response 2); the preview closed: nothing printed.
        for args, ready, status in [(["--dialog", "web"], '[data-field="KRD:DESTINO"]', 3),
                                    (["--preview", "web"], "[data-page]", 0)]:
            with self.subTest(args=args):
                for f in os.listdir(self.dir):
                    if f in ("url", "summary.json"):
                        os.remove(os.path.join(self.dir, f))
                r = self.start("--preview-timeout", "600", *args)
                url = r.url()
                self.open("about:blank")
                first = self.driver.current_window_handle
                self.driver.switch_to.new_window("tab")
                self.driver.get(url)
                wait_for(lambda: self.css(ready))
                started = time.monotonic()
                self.driver.close()
                self.driver.switch_to.window(first)
                self.assertEqual(r.wait(), status, r.err())
                self.assertLess(time.monotonic() - started, 30)
                self.assertFalse(os.path.exists(r.pdf))

    def test_no_answer_in_time_is_cerrar(self):
        r = self.start("--preview", "web", "--preview-timeout", "1")
        r.url()
        self.assertEqual(r.wait(), 0, r.err())
        self.assertFalse(os.path.exists(r.pdf))
        self.assertFalse(r.summary()["printed"])

    def visible_in_window(self, element):
        return self.driver.execute_script(
            "const r = arguments[0].getBoundingClientRect();"
            "return r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;",
            element)

    def test_phone_width_keeps_every_control_on_screen(self):
        for width in [360, 390]:
            with self.subTest(width=width):
                for f in ("url", "summary.json"):
                    if os.path.exists(os.path.join(self.dir, f)):
                        os.remove(os.path.join(self.dir, f))
                r = self.start("--dialog", "web", "--preview", "web")
                url = r.url()
                if self.driver is None:
                    self.driver = browser()
                self.driver.set_window_size(width, 844)
                self.driver.get(url)
                inner = self.driver.execute_script("return innerWidth")
                self.assertLessEqual(inner, width)
                fields = wait_for(lambda: self.css("[data-field]"))
                wait_for(lambda: fields[2].get_attribute("value") == "1")
                for f in fields + self.css('#dialogo [data-action]'):
                    self.assertTrue(self.visible_in_window(f), f.get_attribute("outerHTML"))
                self.click("confirm")
                pages = self.wait_pages()
                for b in self.css("#barra button") + self.css("#numero"):
                    self.assertTrue(self.visible_in_window(b), b.get_attribute("outerHTML"))
                overflow = self.driver.execute_script("return document.documentElement.scrollWidth - innerWidth")
                self.assertLessEqual(overflow, 0)
                # The page fills the width, whole.
                img = pages[0].find_element("css selector", "img")
                wait_for(lambda: img.get_attribute("data-cargada") is not None)
                self.assertLessEqual(img.rect["x"] + img.rect["width"], inner)
                self.assertGreater(img.rect["width"], inner * 0.8)
                if width == 390:
                    self.driver.save_screenshot(os.path.join(ARTIFACTS, "web-preview-390.png"))
                self.click("print")
                # The notice names the file, on the screen.
                wait_for(lambda: r.pdf in self.css("#aviso")[0].text)
                overflow = self.driver.execute_script("return document.documentElement.scrollWidth - innerWidth")
                self.assertLessEqual(overflow, 0)
                self.assertEqual(r.wait(), 0, r.err())
                self.assertEqual(pdf_pages(r.pdf), len(pages))
                os.remove(r.pdf)

    def test_keys_zoom_close_and_print(self):
        from selenium.webdriver.common.keys import Keys
        # +/- zoom, Esc closes: nothing printed.
        r = self.start("--preview", "web")
        self.open(r.url())
        pages = self.wait_pages()
        img = pages[0].find_element("css selector", "img")
        wait_for(lambda: img.get_attribute("data-cargada") is not None)
        body = self.css("body")[0]
        self.css('[data-zoom="real"]')[0].click()
        self.assertEqual(self.css("#porcentaje")[0].text, "100 %")
        real = img.size["width"]
        body.send_keys("+")
        self.assertAlmostEqual(img.size["width"], real * 1.25, delta=2)
        self.assertEqual(self.css("#porcentaje")[0].text, "125 %")
        body.send_keys("-")
        body.send_keys("-")
        self.assertAlmostEqual(img.size["width"], real / 1.25, delta=2)
        self.assertEqual(self.css("#porcentaje")[0].text, "80 %")
        self.css('[data-zoom="mas"]')[0].click()
        self.assertAlmostEqual(img.size["width"], real, delta=2)
        body.send_keys(Keys.ESCAPE)
        self.assertEqual(r.wait(), 0, r.err())
        self.assertFalse(os.path.exists(r.pdf))
        self.assertFalse(r.summary()["printed"])
        # Ctrl+P prints the run's pages, as Imprimir, and the page says where.
        os.remove(r.url_file)
        r = self.start("--preview", "web")
        self.driver.get(r.url())
        pages = self.wait_pages()
        self.css("body")[0].send_keys(Keys.CONTROL, "p")
        wait_for(lambda: "Impresión enviada" in self.css("#aviso")[0].text)
        self.assertIn(r.pdf, self.css("#aviso")[0].text)
        self.assertEqual(r.wait(), 0, r.err())
        self.assertTrue(r.summary()["printed"])
        self.assertEqual(pdf_pages(r.pdf), len(pages))

    def test_the_browsers_own_printing_prints_every_page(self):
        r = self.start("--preview", "web")
        self.open(r.url())
        pages = self.wait_pages()
        # A run this short is drawn whole at once: every page prints.
        wait_for(lambda: len(self.css("img[data-cargada]")) == len(pages))
        pdf = os.path.join(self.dir, "browser.pdf")
        with open(pdf, "wb") as f:
            f.write(base64.b64decode(self.driver.print_page()))
        self.assertEqual(pdf_pages(pdf), len(pages))
        text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True, check=True).stdout
        self.assertNotIn("Imprimir", text)  # the bar is not printed
        self.click("close")
        self.assertEqual(r.wait(), 0, r.err())
        self.assertFalse(os.path.exists(r.pdf))

    def test_the_page_answers_while_other_processes_hold_connections(self):
        r = self.start("--preview", "web")
        url = r.url()
        strays = Strays(url, 300)
        try:
            self.open(url)
            pages = self.wait_pages()
            for p in pages:
                self.assertGreater(self.ink(p), 0.005, "page %s is blank" % p.get_attribute("data-page"))
            self.click("print")
            self.assertEqual(r.wait(), 0, r.err())
        finally:
            strays.stop()
        self.assertEqual(pdf_pages(r.pdf), len(pages))


if __name__ == "__main__":
    suite = unittest.defaultTestLoader.loadTestsFromNames(
        ["WebPage." + n for n in sys.argv[1:]] or ["WebPage"], sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIP if result.skipped and len(result.skipped) == result.testsRun else 0)
