#!/usr/bin/python3
"""Makes the application icon from assets/images/logo.png.

Writes assets/icons/merchant-desk.ico (the Windows executable's icon) and
assets/icons/png/merchant-desk-<size>.png (the window icon on every platform, and the sizes a
Linux desktop entry looks for). Run it again, from anywhere, when the logo changes, and commit
what it writes. Needs Pillow (Debian: python3-pil).

Below 64 pixels the logo's "Merchant Desk" line is an unreadable smear, so the small sizes show
the "MD" mark alone, centred on the same rounded square.

The .ico holds 32-bit bitmaps below 256 pixels and a PNG at 256: every Windows version and
resource tool reads that mix, and the PNG keeps the largest image small.
"""

import io
import pathlib
import struct

from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parents[2]
LOGO = ROOT / "assets/images/logo.png"
ICO = ROOT / "assets/icons/merchant-desk.ico"
PNG_DIR = ROOT / "assets/icons/png"

# What Windows asks for at 100 % to 250 % scaling, from list views up to the large tiles.
ICO_SIZES = (16, 20, 24, 32, 40, 48, 64, 128, 256)
PNG_SIZES = (16, 24, 32, 48, 64, 128, 256)
FULL_LOGO_FROM = 128

# Where the logo (240 x 240) draws its "MD" letters, and a part of the square that holds only
# those letters and the line below them, clear of the rounded corners.
MARK_BAND = (30, 60, 212, 147)
LETTERING = (20, 55, 220, 205)


def small_mark(logo):
    """The logo without its lower line, the "MD" letters moved to the middle."""
    blue = logo.getpixel((logo.width // 2, 30))
    band = logo.crop(MARK_BAND)
    mark = logo.copy()
    mark.paste(blue, LETTERING)
    top = (logo.height - band.height) // 2
    mark.paste(band, (MARK_BAND[0], top))
    return mark


def scaled(image, size):
    # Resampled with premultiplied alpha, so the transparent corners leave no dark fringe.
    return image.convert("RGBa").resize((size, size), Image.Resampling.LANCZOS).convert("RGBA")


def dib(image):
    """A 32-bit bottom-up bitmap as an .ico stores it: twice the height, then the AND mask."""
    width, height = image.size
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    mask_rows = []
    mask_stride = ((width + 31) // 32) * 4
    for y in reversed(range(height)):
        row = bytearray()
        mask = bytearray(mask_stride)
        for x in range(width):
            r, g, b, a = image.getpixel((x, y))
            row += bytes((b, g, r, a))
            if a == 0:
                mask[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
        mask_rows.append(bytes(mask))
    return header + b"".join(rows) + b"".join(mask_rows)


def png(image):
    out = io.BytesIO()
    image.save(out, "PNG", optimize=True)
    return out.getvalue()


def ico(images):
    count = len(images)
    directory = struct.pack("<HHH", 0, 1, count)
    offset = len(directory) + 16 * count
    entries = []
    blobs = []
    for image in images:
        size = image.width
        blob = png(image) if size >= 256 else dib(image)
        # 0 stands for 256 in the one-byte width and height.
        entries.append(struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return directory + b"".join(entries) + b"".join(blobs)


def icon_image(logo, mark, size):
    return scaled(logo if size >= FULL_LOGO_FROM else mark, size)


def main():
    logo = Image.open(LOGO).convert("RGBA")
    mark = small_mark(logo)
    ICO.parent.mkdir(parents=True, exist_ok=True)
    ICO.write_bytes(ico([icon_image(logo, mark, size) for size in ICO_SIZES]))
    PNG_DIR.mkdir(parents=True, exist_ok=True)
    for size in PNG_SIZES:
        (PNG_DIR / f"merchant-desk-{size}.png").write_bytes(png(icon_image(logo, mark, size)))
    print(f"wrote {ICO.relative_to(ROOT)} ({', '.join(map(str, ICO_SIZES))} px) and {len(PNG_SIZES)} PNGs")


if __name__ == "__main__":
    main()
