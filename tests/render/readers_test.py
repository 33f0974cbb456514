#!/usr/bin/python3
"""The pages as other programs show them, and the PDFs as an archive checks
them.

Page images: the demo invoices 1001 and 1002 (both demo logos) exported with
destination "MetaFile", then drawn by LibreOffice (Draw, headless), libwmf
(wmf2gd) and Inkscape, each compared with `ech35 render` of the same file at
100 dpi: the logos are there (the ink within each logo's rectangle at least
90 % of ours), no text is lost (the words of `ech35 inspect` in the reader's
text, where the reader gives its text), and the ink ours has and the reader's
lacks, and the other way round, stays within what the reader's own ways
explain (said at each reader). The readers are pointed at the project's
fontconfig file, as the README tells a user to do.

PDFs: a print file of destination "Disco" and a PDF of `ech35 render` are
checked with qpdf and pikepdf for every rule of PDF/A-2b the writer claims.

Run by CTest, one case per test (python3 readers_test.py CASE). A case whose
program is not installed skips (exit 77) and says which; CI installs them
all (scripts/install-deps). ECH35_BINARY names the command, ECH35_FONTS_CONF
the project's fontconfig file; the pictures compared are kept in
ECH35_ARTIFACTS (readers-*.png).
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

ECH35 = os.environ.get("ECH35_BINARY", "build/ech35")
FONTS_CONF = os.environ.get("ECH35_FONTS_CONF", "page/fonts/fonts.conf")
ARTIFACTS = os.environ.get("ECH35_ARTIFACTS", "")
SKIP = 77
DPI = 100

try:
    from PIL import Image, ImageChops, ImageFilter
except ImportError:  # the comparisons need Pillow (python3-pil)
    Image = None


def run(cmd, env=None, timeout=120):
    e = dict(os.environ)
    e.update(env or {})
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=e, timeout=timeout)
    if r.returncode != 0:
        raise AssertionError(f"{' '.join(cmd)} exited {r.returncode}: {r.stderr.decode(errors='replace')[-2000:]}")
    return r.stdout.decode("utf-8", errors="replace")


def need(*programs):
    for p in programs:
        if shutil.which(p) is None:
            raise unittest.SkipTest(f"{p} is not installed (scripts/install-deps installs it)")
    if Image is None:
        raise unittest.SkipTest("python3-pil is not installed (scripts/install-deps installs it)")


def picture_boxes(wmf):
    """The destination of every STRETCHDIB record of a page image, in
    pixels at DPI (the page's units are thousandths of an inch)."""
    data = open(wmf, "rb").read()
    at, boxes = 40, []
    while at + 6 <= len(data):
        words, fn = struct.unpack_from("<IH", data, at)
        if fn == 0:
            break
        if fn == 0x0F43:
            h, w, y, x = struct.unpack_from("<hhhh", data, at + 20)
            boxes.append(tuple(v * DPI // 1000 for v in (x, y, x + w, y + h)))
        at += 2 * words
    return boxes


def grey(path):
    """A picture as grey levels over white."""
    im = Image.open(path)
    if im.mode in ("RGBA", "LA", "P"):
        im = im.convert("RGBA")
        white = Image.new("RGBA", im.size, (255, 255, 255, 255))
        im = Image.alpha_composite(white, im)
    return im.convert("L")


def ink_box(im):
    return im.point(lambda v: 255 if v < 128 else 0).getbbox()


def aligned(theirs, ours):
    """theirs drawn in ours' frame: the readers that put the sheet on
    another paper (LibreOffice: A4) scale and shift it; the frame is found
    from where the ink begins and ends."""
    a, b = ink_box(theirs), ink_box(ours)
    sx = (a[2] - a[0]) / (b[2] - b[0])
    sy = (a[3] - a[1]) / (b[3] - b[1])
    return theirs.transform(ours.size, Image.Transform.AFFINE, (sx, 0, a[0] - b[0] * sx, 0, sy, a[1] - b[1] * sy),
                            resample=Image.Resampling.BILINEAR, fillcolor=255)


def count(mask):
    return mask.histogram()[255]


def compare(ours, theirs, boxes, name):
    """The share of our ink the reader lacks (within two pixels), the share
    of its ink we lack, and for each picture the reader's ink in its
    rectangle over ours (ink: darker than 200 in grey)."""
    theirs = aligned(theirs, ours)
    if ARTIFACTS:
        Image.merge("RGB", (ours, theirs, ours)).save(os.path.join(ARTIFACTS, f"readers-{name}.png"))
    ours_ink = ours.point(lambda v: 255 if v < 128 else 0)
    theirs_ink = theirs.point(lambda v: 255 if v < 128 else 0)
    near_theirs = theirs.filter(ImageFilter.MinFilter(5)).point(lambda v: 255 if v < 170 else 0)
    near_ours = ours.filter(ImageFilter.MinFilter(5)).point(lambda v: 255 if v < 170 else 0)
    for box in boxes:  # the pictures are compared on their own
        for m in (ours_ink, theirs_ink):
            m.paste(0, box)
    def outside(ink, near):  # the ink with no ink of the other picture near it
        return count(ImageChops.logical_and(ink.convert("1"), ImageChops.invert(near).convert("1")).convert("L"))

    missing, extra = outside(ours_ink, near_theirs), outside(theirs_ink, near_ours)
    logos = []
    for box in boxes:
        inner = (box[0] + 2, box[1] + 2, box[2] - 2, box[3] - 2)
        mine = count(ours.crop(inner).point(lambda v: 255 if v < 200 else 0))
        theirs_logo = count(theirs.crop(inner).point(lambda v: 255 if v < 200 else 0))
        logos.append(theirs_logo / max(mine, 1))
    result = missing / max(count(ours_ink), 1), extra / max(count(theirs_ink), 1), logos
    print(f"{name}: missing ink {result[0]:.1%}, extra ink {result[1]:.1%}, logos "
          + ", ".join(f"{share:.0%}" for share in logos), file=sys.stderr)
    return result


class Readers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="ech35-readers-")
        run([ECH35, "demo-db", os.path.join(cls.dir, "demo.db")])
        os.makedirs(os.path.join(cls.dir, "pages"))
        run([ECH35, "print", "--db", os.path.join(cls.dir, "demo.db"), "--user", "ana", "--app", "FACTURACION",
             "--company", "01", "--invoice", "1001", "--invoice", "1002", "--dest", "MetaFile", "--tmpfile",
             os.path.join(cls.dir, "pages", "F"), "--dialog", "confirm", "--preview-answer", "close"])
        cls.pages = [os.path.join(cls.dir, "pages", f"F00{i}.wmf") for i in (1, 2)]
        cls.home = os.path.join(cls.dir, "home")
        os.makedirs(cls.home)
        cls.env = {"HOME": cls.home, "FONTCONFIG_FILE": os.path.abspath(FONTS_CONF)}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def ours(self, page, out):
        run([ECH35, "render", page, out, "--dpi", str(DPI)])
        return grey(out)

    def words(self, page):
        """The words of the page's texts, as `ech35 inspect` lists them."""
        out = run([ECH35, "inspect", page])
        return {w for line in out.splitlines() for w in line.split("\t", 6)[6].split()}

    def test_page_images_are_small(self):
        for page in self.pages:
            self.assertLessEqual(os.path.getsize(page), 100000, page)
            self.assertEqual(len(picture_boxes(page)), 2, page)

    # LibreOffice puts the letter sheet on an A4 page, a little smaller; with
    # the project's fonts it draws every text where ours is.
    def test_libreoffice_draws_the_logos_and_every_text(self):
        need("soffice", "pdftoppm", "pdftotext")
        out = os.path.join(self.dir, "lo")

        def draw(page):
            run(["soffice", "--headless", "--convert-to", "pdf", "--outdir", out, page], env=self.env, timeout=300)
            return os.path.join(out, os.path.basename(page)[:-4] + ".pdf")

        # Scaled onto A4 the strokes move by a fraction of a pixel.
        self.check_pdf_reader("libreoffice", draw, 0.05)

    def check_pdf_reader(self, name, draw, most):
        """A reader that draws each page into a PDF (draw(page): its path):
        every word there, the logos, at most the share most of ink missing
        or extra."""
        for page in self.pages:
            pdf = draw(page)
            text = run(["pdftotext", pdf, "-"])
            for w in self.words(page):
                self.assertIn(w, text, f"{name} lost {w!r} of {page}")
            run(["pdftoppm", "-r", str(DPI), "-png", "-singlefile", pdf, pdf[:-4]])
            ours = self.ours(page, os.path.join(self.dir, "ours.png"))
            missing, extra, logos = compare(ours, grey(pdf[:-4] + ".png"), picture_boxes(page), name)
            for share in logos:
                self.assertGreaterEqual(share, 0.9, f"a logo of {page}")
            self.assertLess(missing, most, page)
            self.assertLess(extra, most, page)

    # Without the project's fonts LibreOffice puts other faces in the place
    # of Garamond and Arial. The advances of every character keep each word
    # where it is with the project's fonts: it starts within two points of
    # there. (The lines of the customer block, set 7.6 points apart for a
    # 10-point Garamond, still touch in a face of taller letters: the
    # advances keep widths, not heights.)
    def test_libreoffice_with_its_own_fonts_keeps_every_word_in_place(self):
        need("soffice", "pdftotext")

        def words(env, out):
            run(["soffice", "--headless", "--convert-to", "pdf", "--outdir", out, page], env=env, timeout=300)
            html = run(["pdftotext", "-bbox", os.path.join(out, os.path.basename(page)[:-4] + ".pdf"), "-"])
            return [(float(x), float(y), w) for x, y, w in re.findall(
                r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>', html)]

        for page in self.pages:
            ours = words(self.env, os.path.join(self.dir, "lo"))
            own = words({"HOME": self.home}, os.path.join(self.dir, "lo-own"))
            self.assertEqual([w for _, _, w in own], [w for _, _, w in ours], page)
            self.assertGreater(len(ours), 100)
            for (x, _, w), (x2, _, _) in zip(ours, own):
                self.assertLess(abs(x2 - x), 2.0, f"{w!r} of {page} moved from {x} to {x2} points")

    # libwmf draws with its own fonts (the Ghostscript faces), whatever the
    # fontconfig file says: its letters are narrower, so ink differs inside
    # every text. It drops every letter above 127 (it looks characters up as
    # signed chars), treats right-aligned text as centred, and draws a
    # bitmap only in the forms the page images now use. What is checked: the
    # logos, and that most of our ink is there.
    def test_libwmf_draws_the_logos_on_the_whole_sheet(self):
        need("wmf2gd")
        for page in self.pages:
            png = os.path.join(self.dir, "libwmf.png")
            run(["wmf2gd", "--maxwidth=850", "--maxheight=1100", "--maxpect", "-o", png, page])
            theirs = grey(png)
            self.assertEqual(theirs.size, (850, 1100), "libwmf sized the picture from its ink, not from the sheet")
            ours = self.ours(page, os.path.join(self.dir, "ours.png"))
            missing, extra, logos = compare(ours, theirs, picture_boxes(page), "libwmf")
            for share in logos:
                self.assertGreaterEqual(share, 0.9, f"a logo of {page}")
            self.assertLess(missing, 0.5, page)

    # Inkscape draws the page on its letter sheet with the project's fonts;
    # it kerns where ours does not, so a long line's glyphs move a pixel.
    def test_inkscape_draws_the_logos_and_every_text(self):
        need("inkscape", "pdftoppm", "pdftotext")

        def draw(page):
            pdf = os.path.join(self.dir, "inkscape.pdf")
            run(["inkscape", "--export-type=pdf", "--export-filename=" + pdf, page], env=self.env, timeout=300)
            return pdf

        self.check_pdf_reader("inkscape", draw, 0.02)

    # Every rule of PDF/A-2b that the writer claims, on the print file of a
    # run and on a PDF of `ech35 render`.
    def test_pdfs_keep_the_archive_rules_they_claim(self):
        need("qpdf", "pdftotext")
        try:
            import pikepdf
        except ImportError:
            raise unittest.SkipTest("python3-pikepdf is not installed (scripts/install-deps installs it)")
        printed = os.path.join(self.dir, "facturas.pdf")
        run([ECH35, "print", "--db", os.path.join(self.dir, "demo.db"), "--user", "ana", "--app", "FACTURACION",
             "--company", "01", "--invoice", "1001", "--invoice", "1002", "--dest", "Disco", "--printer", "PDF",
             "--tmpfile", printed, "--dialog", "confirm", "--preview-answer", "print"])
        rendered = os.path.join(self.dir, "rendered.pdf")
        run([ECH35, "render"] + self.pages + [rendered])
        for pdf, title in ((printed, "Facturas de venta 1001, 1002"), (rendered, "F001.wmf, F002.wmf")):
            # The file's structure and streams (qpdf reads every object).
            r = subprocess.run(["qpdf", "--check", pdf], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            self.assertEqual(r.returncode, 0, r.stdout.decode())
            head = open(pdf, "rb").read(16)
            self.assertRegex(head, rb"^%PDF-1\.[0-7]\n%[\x80-\xff]{4}")
            with pikepdf.open(pdf) as p:
                self.assertFalse(p.is_encrypted)
                # A trailer identifier of two 16-byte strings.
                ids = p.trailer.ID
                self.assertEqual(len(ids), 2)
                self.assertTrue(all(len(bytes(i)) == 16 for i in ids))
                # The document information, and XMP metadata that says the same.
                info = p.docinfo
                self.assertEqual(str(info.Title), title)
                self.assertEqual(str(info.Creator), "ech35")
                self.assertRegex(str(info.Producer), r"^ech35 \d+\.\d+\.\d+$")
                m = re.match(r"D:(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)\+00'00'$", str(info.CreationDate))
                self.assertIsNotNone(m, str(info.CreationDate))
                self.assertNotIn("/ModDate", info)
                meta_stream = p.Root.Metadata
                self.assertNotIn("/Filter", meta_stream)  # readable as it is
                self.assertEqual(meta_stream.Subtype, "/XML")
                meta = p.open_metadata()
                self.assertEqual(meta["dc:title"], title)
                self.assertEqual(meta["xmp:CreatorTool"], str(info.Creator))
                self.assertEqual(meta["pdf:Producer"], str(info.Producer))
                self.assertEqual(meta["xmp:CreateDate"], "{}-{}-{}T{}:{}:{}+00:00".format(*m.groups()))
                self.assertEqual(meta["pdfaid:part"], "2")
                self.assertEqual(meta["pdfaid:conformance"], "B")
                # The sRGB output intent: an RGB ICC profile of three components.
                intents = p.Root.OutputIntents
                self.assertEqual(len(intents), 1)
                self.assertEqual(intents[0].S, "/GTS_PDFA1")
                profile = intents[0].DestOutputProfile
                self.assertEqual(int(profile.N), 3)
                icc = profile.read_bytes()
                self.assertEqual(icc[16:20], b"RGB ")
                self.assertEqual(icc[36:40], b"acsp")
                self.assertEqual(struct.unpack(">I", icc[:4])[0], len(icc))
                # Nothing an archive refuses: no actions, scripts, transparency
                # or interpolated pictures; every font embedded with a
                # ToUnicode map; colours only in DeviceRGB and DeviceGray (the
                # output intent's).
                for key in ("/OpenAction", "/AA", "/Names", "/AcroForm"):
                    self.assertNotIn(key, p.Root)
                for page in p.pages:
                    self.assertNotIn("/Group", page)
                    self.assertNotIn("/AA", page)
                    res = page.Resources
                    self.assertNotIn("/ExtGState", res)
                    for name, f in res.Font.items():
                        self.assertEqual(f.Subtype, "/TrueType", name)
                        self.assertIn("/FontFile2", f.FontDescriptor, name)
                        self.assertIn("/ToUnicode", f, name)
                        self.assertEqual(f.Encoding, "/WinAnsiEncoding", name)
                    for name, im in res.XObject.items():
                        self.assertEqual(im.Subtype, "/Image", name)
                        self.assertFalse(bool(im.get("/Interpolate", False)), name)
                        self.assertNotIn("/SMask", im, name)
                        self.assertNotIn("/Mask", im, name)
                        cs = im.ColorSpace  # DeviceRGB, or a palette over it
                        if isinstance(cs, pikepdf.Array):
                            self.assertEqual([str(cs[0]), str(cs[1])], ["/Indexed", "/DeviceRGB"], name)
                        else:
                            self.assertEqual(cs, "/DeviceRGB", name)
                    ops = {str(op) for _, op in pikepdf.parse_content_stream(page)}
                    self.assertFalse(ops & {"cs", "CS", "sc", "scn", "SC", "SCN", "k", "K", "gs", "sh", "BI"}, ops)
            # The pictures (a palette over DeviceRGB) keep their colours: the
            # logos of the first page as ech35 render draws them.
            if Image is not None and shutil.which("pdftoppm"):
                run(["pdftoppm", "-r", str(DPI), "-f", "1", "-l", "1", "-png", "-singlefile", pdf, pdf[:-4]])
                run([ECH35, "render", self.pages[0], pdf[:-4] + "-ours.png", "--dpi", str(DPI)])
                theirs = Image.open(pdf[:-4] + ".png").convert("RGB")
                ours = Image.open(pdf[:-4] + "-ours.png").convert("RGB")
                for box in picture_boxes(self.pages[0]):
                    inner = (box[0] + 2, box[1] + 2, box[2] - 2, box[3] - 2)
                    a, b = theirs.crop(inner).getdata(), ours.crop(inner).getdata()
                    diff = sum(abs(x - y) for p, q in zip(a, b) for x, y in zip(p, q)) / (3 * len(a))
                    self.assertLess(diff, 8, f"the picture at {box} of {pdf}")
            # The texts come back with their accents through the ToUnicode maps.
            text = run(["pdftotext", pdf, "-"])
            for w in ("Medellín", "Bogotá", "MILLÓN", "Café"):
                self.assertIn(w, text, pdf)


if __name__ == "__main__":
    suite = unittest.defaultTestLoader.loadTestsFromNames(
        ["Readers." + n for n in sys.argv[1:]] or ["Readers"], sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIP if result.skipped and len(result.skipped) == result.testsRun else 0)
