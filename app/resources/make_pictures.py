#!/usr/bin/env python3
"""Makes the application package's own pictures (images/): one PNG at the screen scale 2 per name the application
asks its package for ("NAME@2x.png"). Each is a flat icon in the theme colour, grey, black on a see-through bar, or
white where it stands on the theme-coloured navigation bar; the sample card faces are cards of their own colour with a
simple pattern. Shapes are drawn with their edges smoothed (several samples a pixel). Run it again after changing the
list; the output is the same on every run."""
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "images")
SCALE = 2

THEME = (0xFE, 0x87, 0x03)
GREY = (0x99, 0x99, 0x99)
LIGHT = (0xE6, 0xE6, 0xE6)
WHITE = (0xFF, 0xFF, 0xFF)
BLACK = (0x00, 0x00, 0x00)


# Shapes: predicates of a point (x, y) in points.
def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, width):
    return lambda x, y: (r - width) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(x0, y0, w, h):
    return lambda x, y: x0 <= x <= x0 + w and y0 <= y <= y0 + h


def rounded(x0, y0, w, h, r):
    def inside(x, y):
        if not (x0 <= x <= x0 + w and y0 <= y <= y0 + h):
            return False
        cx = min(max(x, x0 + r), x0 + w - r)
        cy = min(max(y, y0 + r), y0 + h - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    return inside


def frame(x0, y0, w, h, r, width):
    outer, inner = rounded(x0, y0, w, h, r), rounded(x0 + width, y0 + width, w - 2 * width, h - 2 * width, max(0, r - width))
    return lambda x, y: outer(x, y) and not inner(x, y)


def segment(ax, ay, bx, by, width):
    """A stroke from a to b with round ends."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        px, py = ax + t * dx - x, ay + t * dy - y
        return px * px + py * py <= (width / 2) ** 2

    return inside


def polyline(points, width):
    parts = [segment(*a, *b, width) for a, b in zip(points, points[1:])]
    return lambda x, y: any(p(x, y) for p in parts)


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, cut):
    return lambda x, y: shape(x, y) and not cut(x, y)


def person(cx, top, size):
    """A head over shoulders, `size` points high."""
    head = disc(cx, top + size * 0.3, size * 0.24)
    shoulders = lambda x, y: y >= top + size * 0.62 and ((x - cx) / (size * 0.46)) ** 2 + (
        (y - (top + size)) / (size * 0.4)) ** 2 <= 1
    return union(head, shoulders)


def dashed_frame(x0, y0, w, h, width, dash):
    edge = frame(x0, y0, w, h, 0, width)
    return lambda x, y: edge(x, y) and (int((x - x0) // dash) + int((y - y0) // dash)) % 2 == 0


# Each picture: name, size in points, layers drawn in order (colour, shape).
def triangle(ax, ay, bx, by, cx, cy):
    def side(px, py, qx, qy, x, y):
        return (qx - px) * (y - py) - (qy - py) * (x - px)

    def inside(x, y):
        d1, d2, d3 = side(ax, ay, bx, by, x, y), side(bx, by, cx, cy, x, y), side(cx, cy, ax, ay, x, y)
        return (d1 >= 0 and d2 >= 0 and d3 >= 0) or (d1 <= 0 and d2 <= 0 and d3 <= 0)

    return inside


def map_pin(w, h):
    """A pin: a round head over a point at the bottom centre, with a hole."""
    r = w / 2 - 1
    return minus(union(disc(w / 2, r + 1, r), triangle(w / 2 - r * 0.8, r * 1.5, w / 2 + r * 0.8, r * 1.5, w / 2, h - 0.5)),
                 disc(w / 2, r + 1, r * 0.4))


DARK = (0x55, 0x55, 0x55)
GREEN = (0x2E, 0xA1, 0x6C)
RED = (0xD9, 0x3A, 0x3A)
BLUE = (0x27, 0x88, 0xD6)


def branch_icons():
    """The branch, map, route and merchant pictures."""
    return [
        # The filter boxes' arrows.
        ("arrow_down_black", (12, 8), [(DARK, polyline([(1.5, 1.5), (6, 6.5), (10.5, 1.5)], 1.6))]),
        ("arrow_up_black", (12, 8), [(DARK, polyline([(1.5, 6.5), (6, 1.5), (10.5, 6.5)], 1.6))]),
        # On the navigation bar: the map and the list.
        ("nearby_item", (22, 24), [(WHITE, map_pin(22, 24))]),
        ("icon-list", (22, 22), [(WHITE, union(rect(2, 4, 18, 2.4), rect(2, 10, 18, 2.4), rect(2, 16, 18, 2.4)))]),
        ("my_location", (24, 24), [(THEME, union(ring(12, 12, 9, 2), disc(12, 12, 3.5), rect(11, 0, 2, 5),
                                                 rect(11, 19, 2, 5), rect(0, 11, 5, 2), rect(19, 11, 5, 2)))]),
        ("checkbox1", (17, 17), [(GREY, frame(1, 1, 15, 15, 2, 1.4))]),
        ("checkbox2", (17, 17), [(THEME, rounded(1, 1, 15, 15, 2)),
                                 (WHITE, polyline([(4.5, 8.5), (7.5, 11.5), (12.5, 5.5)], 2))]),
        ("icon120_PH", (40, 40), [(LIGHT, rounded(0, 0, 40, 40, 4)),
                                  (GREY, union(rect(10, 16, 20, 16), triangle(8, 17, 32, 17, 20, 7)))]),
        ("bus_line_item_bus", (20, 20), [(THEME, rounded(3, 2, 14, 14, 3)), (WHITE, rect(5, 4, 10, 5)),
                                         (THEME, union(disc(6.5, 17, 1.8), disc(13.5, 17, 1.8)))]),
        ("bus_line_item_walk", (20, 20), [(GREY, union(disc(11, 3.5, 2.3), polyline([(10.5, 7), (9, 12.5)], 2.6),
                                                       polyline([(9, 12.5), (6.5, 18.5)], 2.2),
                                                       polyline([(9, 12.5), (12.5, 18.5)], 2.2),
                                                       polyline([(10, 8.5), (14, 11)], 2)))]),
        ("route_start", (24, 32), [(GREEN, map_pin(24, 32))]),
        ("route_end", (24, 32), [(RED, map_pin(24, 32))]),
        ("route_bus", (18, 18), [(BLUE, disc(9, 9, 8.5)), (WHITE, rounded(5, 4, 8, 9, 2))]),
        ("route_rail", (18, 18), [(THEME, disc(9, 9, 8.5)), (WHITE, disc(9, 9, 4))]),
        ("route_direction", (16, 16), [(WHITE, disc(8, 8, 8)), (BLUE, triangle(8, 1.5, 13.5, 13.5, 2.5, 13.5))]),
        ("route_waypoint", (14, 14), [(WHITE, disc(7, 7, 7)), (DARK, disc(7, 7, 4.5))]),
        # The merchants' flags: coupon, group buying, rebate, points.
        ("merchange_coupon", (20, 20), [(RED, rounded(1, 4, 18, 12, 2)), (WHITE, union(disc(1, 10, 2.5), disc(19, 10, 2.5)))]),
        ("merchant_group", (20, 20), [(BLUE, union(disc(7, 7, 3.5), disc(13, 7, 3.5), rounded(2, 11, 16, 7, 3)))]),
        ("merchant_rebate", (20, 20), [(GREEN, disc(10, 10, 9)), (WHITE, polyline([(6, 10), (10, 14), (14, 6)], 2))]),
        ("merchant_score", (20, 20), [(THEME, triangle(10, 1, 19, 17, 1, 17))]),
    ]


def icons():
    return branch_icons() + [
        # The personal centre's avatar before the user's own picture arrives, and after sign-out.
        ("avatar", (80, 80), [(LIGHT, disc(40, 40, 40)), (GREY, minus(person(40, 16, 50), lambda x, y: y > 66))]),
        ("avatar_default", (80, 80), [(LIGHT, disc(40, 40, 40)), (THEME, minus(person(40, 16, 50), lambda x, y: y > 66))]),
        # On the theme-coloured navigation bar: white.
        ("mail", (28, 20), [(WHITE, union(frame(1, 1, 26, 18, 2, 2),
                                          polyline([(2.5, 3), (14, 11.5), (25.5, 3)], 2)))]),
        ("user", (24, 24), [(WHITE, union(ring(12, 8, 5.5, 2),
                                          minus(ring(12, 26, 11, 2), lambda x, y: y > 23)))]),
        # My cards' add item, on its see-through bar with a black tint: a plus.
        ("add", (22, 22), [(BLACK, union(rect(9.8, 2, 2.4, 18), rect(2, 9.8, 18, 2.4)))]),
        # The leisure set list's orders: a list on a sheet.
        ("cardOrder_black", (22, 22), [(WHITE, union(frame(3, 1, 16, 20, 2, 1.6), rect(6.5, 6, 9, 1.6),
                                                     rect(6.5, 10.2, 9, 1.6), rect(6.5, 14.4, 6, 1.6)))]),
        # The leisure set list's cart: a basket on two wheels.
        ("cart", (24, 22), [(WHITE, union(polyline([(1, 3), (5, 3), (8, 14), (19.5, 14), (22, 6), (6.5, 6)], 1.8),
                                          disc(9, 18.5, 2), disc(18, 18.5, 2)))]),
        ("orderInfoIcon", (20, 20), [(THEME, disc(10, 10, 9)), (WHITE, union(disc(10, 5.5, 1.4),
                                                                              rounded(8.8, 8, 2.4, 7.5, 1)))]),
        ("add-photo", (80, 80), [(GREY, union(dashed_frame(1, 1, 78, 78, 2, 6), rect(38.5, 22, 3, 36),
                                               rect(22, 38.5, 36, 3)))]),
        ("home", (25, 25), [(GREY, union(polyline([(2, 12), (12.5, 2.5), (23, 12)], 2.4),
                                         minus(rect(6, 11, 13, 12), rect(10.5, 16, 4, 8))))]),
        ("gxArrowUp", (12, 8), [(GREY, polyline([(1.5, 6.5), (6, 1.5), (10.5, 6.5)], 1.6))]),
        ("gxArrowDown", (12, 8), [(GREY, polyline([(1.5, 1.5), (6, 6.5), (10.5, 1.5)], 1.6))]),
        ("noRecordIcon", (100, 100), [(LIGHT, disc(50, 50, 48)),
                                      (GREY, union(frame(30, 22, 40, 54, 4, 3), rect(38, 36, 24, 3), rect(38, 46, 24, 3),
                                                   rect(38, 56, 14, 3)))]),
        # The card designer's palettes: back out of a pack, the text colour chooser, a pack not yet downloaded, a
        # pack with a newer version.
        ("back_card", (30, 40), [(GREY, polyline([(19, 11), (10, 20), (19, 29)], 2.6))]),
        ("choose-color", (40, 40), [((0xE7, 0x4C, 0x3C), lambda x, y: (x - 20) ** 2 + (y - 20) ** 2 <= 324 and x < 20 and y < 20),
                                    ((0xF1, 0xC4, 0x0F), lambda x, y: (x - 20) ** 2 + (y - 20) ** 2 <= 324 and x >= 20 and y < 20),
                                    ((0x2E, 0xA1, 0x6C), lambda x, y: (x - 20) ** 2 + (y - 20) ** 2 <= 324 and x >= 20 and y >= 20),
                                    ((0x27, 0x88, 0xD6), lambda x, y: (x - 20) ** 2 + (y - 20) ** 2 <= 324 and x < 20 and y >= 20),
                                    (WHITE, disc(20, 20, 7))]),
        ("diy_download", (18, 18), [(THEME, disc(9, 9, 9)), (WHITE, union(rect(8, 3.5, 2, 7),
                                                                           triangle(4.5, 9.5, 13.5, 9.5, 9, 14)))]),
        ("diy_new", (22, 12), [(RED, rounded(0, 0, 22, 12, 6)), (WHITE, union(disc(6, 6, 1.6), disc(11, 6, 1.6), disc(16, 6, 1.6)))]),
        # The works' personal centre on the navigation bar: a person, outlined while nobody is signed in.
        ("main_userCenter", (24, 24), [(WHITE, person(12, 1, 22))]),
        ("main_userCenter_unlogin", (24, 24), [(WHITE, union(ring(12, 7.6, 5.3, 1.6),
                                                             minus(ring(12, 24, 10.5, 1.6), lambda x, y: y > 22.5)))]),
        # A mall card's corner marks: new (a star), limited (an hourglass); a face chosen, not chosen, no longer
        # chosen.
        ("newCard", (40, 40), [(THEME, triangle(0, 0, 40, 0, 0, 40)),
                               (WHITE, union(triangle(11, 4, 14.5, 15, 7.5, 15), triangle(11, 18, 5, 8.5, 17, 8.5)))]),
        ("limitCard", (40, 40), [(RED, triangle(0, 0, 40, 0, 0, 40)),
                                 (WHITE, union(triangle(6, 5, 16, 5, 11, 11), triangle(6, 17, 16, 17, 11, 11),
                                               rect(5, 3.5, 12, 1.5), rect(5, 17, 12, 1.5)))]),
        ("address_NonDefault", (20, 20), [(GREY, ring(10, 10, 9, 1.4))]),
        ("detail_Selection2", (20, 20), [(THEME, disc(10, 10, 9.5)),
                                         (WHITE, polyline([(5.5, 10), (8.7, 13.2), (14.5, 6.8)], 2))]),
        ("card_unselected", (20, 20), [(LIGHT, disc(10, 10, 9)), (GREY, ring(10, 10, 9, 1.4))]),
        # The prize draw's share picture: a bus.
        ("bus_banner", (60, 60), [(BLUE, rounded(0, 0, 60, 60, 8)),
                                  (WHITE, minus(rounded(12, 12, 36, 32, 5), rect(16, 17, 28, 12))),
                                  (WHITE, union(disc(20, 48, 4), disc(40, 48, 4)))]),
        ("aliPay", (44, 44), [(THEME, disc(22, 22, 21)), (WHITE, union(ring(22, 22, 12, 2.5), rect(20.75, 14, 2.5, 16)))]),
        ("wechatPay", (44, 44), [(GREY, disc(22, 22, 21)),
                                 (WHITE, union(lambda x, y: ((x - 22) / 13) ** 2 + ((y - 20) / 10) ** 2 <= 1,
                                               polyline([(15, 27), (12, 33), (21, 29)], 2.5)))]),
    ]


# The sample card faces: a card with rounded corners in its own colour, a chip, and a pattern of its own.
CARD = (285, 186)
CARD_COLOURS = [
    (0xFE, 0x87, 0x03), (0x27, 0x88, 0xD6), (0x2E, 0xA1, 0x6C), (0xD1, 0x47, 0x5B),
    (0x6D, 0x51, 0xB3), (0x2C, 0x3E, 0x50), (0xCB, 0x9F, 0x2E), (0x14, 0x9A, 0xA2),
]


def card_pattern(number):
    w, h = CARD
    kind = number % 4
    if kind == 1:  # diagonal stripes
        return lambda x, y: (x + y) % 36 < 12
    if kind == 2:  # rings from the lower right corner
        return lambda x, y: math.hypot(x - w, y - h) % 40 < 12
    if kind == 3:  # dots
        return lambda x, y: ((x % 30) - 15) ** 2 + ((y % 30) - 15) ** 2 <= 25
    return lambda x, y: int(x // 24) % 2 == 0 and y > h * 0.55  # bars along the lower half


def cards():
    w, h = CARD
    result = []
    for number, colour in enumerate(CARD_COLOURS, start=1):
        body = rounded(0, 0, w, h, 12)
        light = tuple(int(c + (255 - c) * 0.22) for c in colour)
        result.append((f"card{number}", CARD, [
            (colour, body),
            (light, lambda x, y, body=body, pattern=card_pattern(number): body(x, y) and pattern(x, y)),
            ((0xEE, 0xCC, 0x73), rounded(24, 70, 44, 34, 5)),
            (WHITE, rounded(24, 24, 120, 12, 6)),
            (WHITE, rounded(24, 148, 80, 8, 4)),
        ]))
    return result


# The band module's pictures.
VIOLET = (0x87, 0x7E, 0xE3)
NIGHT = (0x16, 0x1B, 0x33)
GOLD = (0xE8, 0xB4, 0x2A)
SILVER = (0xA8, 0xB0, 0xB8)
BRONZE = (0xC0, 0x7A, 0x3E)


def watch(cx, top, w, h, face_colour=None):
    """A watch seen from the front: the strap through top and bottom, the case over it."""
    strap = rounded(cx - w * 0.3, top, w * 0.6, h, w * 0.12)
    case = rounded(cx - w / 2, top + h * 0.28, w, h * 0.44, w * 0.18)
    return strap, case, rounded(cx - w * 0.4, top + h * 0.33, w * 0.8, h * 0.34, w * 0.12)


def band_tracker(cx, top, w, h):
    """A band: a narrow strap loop with a long pill-shaped face."""
    strap = lambda x, y: (((x - cx) / (w / 2)) ** 2 + ((y - top - h / 2) / (h / 2)) ** 2 <= 1) and not (
        ((x - cx) / (w / 2 - w * 0.12)) ** 2 + ((y - top - h / 2) / (h / 2 - w * 0.12)) ** 2 <= 1)
    face = rounded(cx - w * 0.16, top + h * 0.25, w * 0.32, h * 0.5, w * 0.16)
    return strap, face


def medal(colour):
    return [(colour, disc(15, 17, 11)), (WHITE, ring(15, 17, 8, 1.5)),
            (colour, union(triangle(7, 0, 13, 0, 13, 8), triangle(17, 0, 23, 0, 17, 8)))]


def thumb(colour):
    return [(colour, union(rounded(3, 10, 5, 10, 1.5), polyline([(10, 11), (13, 4), (15, 4.5), (14.5, 10)], 2.4),
                           rounded(9, 10, 12, 10, 3)))]


def tip(number, picture):
    """A pairing tip: a light page with the device and the step's number."""
    w, h = 270, 375
    layers = [((0xFA, 0xF6, 0xF0), rect(0, 0, w, h)), (THEME, disc(36, 36, 20)),
              (WHITE, union(*[rect(30 + 5 * i, 28, 3, 16) for i in range(number)]))]
    return layers + picture


def stars():
    """A night sky: dark blue with small stars spread by a fixed hash."""
    def star(x, y):
        cx, cy = int(x // 23), int(y // 23)
        hsh = (cx * 73856093 ^ cy * 19349663) & 0xFFFF
        if hsh % 3:
            return False
        sx, sy = cx * 23 + (hsh % 17) + 3, cy * 23 + ((hsh >> 5) % 17) + 3
        return (x - sx) ** 2 + (y - sy) ** 2 <= (0.6 + (hsh >> 10) % 3 * 0.4) ** 2

    return [(NIGHT, rect(0, 0, 375, 667)), ((0xF4, 0xF1, 0xE0), star)]


def chosen_frame(w, h):
    """A chosen option's plate, drawn as a template: a rounded frame with a tick cut out of a triangle in its lower
    right corner."""
    corner = minus(triangle(w - 24, h, w, h - 24, w, h), polyline([(w - 13, h - 7), (w - 9, h - 3.5), (w - 3, h - 11)], 1.8))
    return [(THEME, union(frame(1, 1, w - 2, h - 2, 8, 2), corner))]


def band_icons():
    strap, case, face = watch(22, 2, 28, 40)
    return [
        # On the navigation bar: the menu.
        ("menu_Band", (22, 22), [(WHITE, union(disc(3, 5, 2), disc(3, 11, 2), disc(3, 17, 2), rect(8, 4, 13, 2.2),
                                               rect(8, 10, 13, 2.2), rect(8, 16, 13, 2.2)))]),
        # The module menu's rows, white on the night sky.
        ("mainPage_Band", (28, 28), [(WHITE, union(polyline([(3, 13), (14, 3.5), (25, 13)], 2.4),
                                                   minus(rect(7, 12, 14, 13), rect(12, 18, 4, 8))))]),
        ("status_Band", (28, 28), [(WHITE, union(rect(4, 16, 4, 9), rect(12, 9, 4, 16), rect(20, 4, 4, 21)))]),
        ("top up_Band", (28, 28), [(WHITE, union(frame(2, 6, 24, 17, 3, 2), rect(2, 10, 24, 3), rect(17, 16, 5, 2.5)))]),
        ("charts_Band", (28, 28), [(WHITE, union(rect(3, 14, 6, 11), rect(11, 6, 6, 19), rect(19, 11, 6, 14)))]),
        ("setting_Band", (28, 28), [(WHITE, minus(union(ring(14, 14, 9, 3.5), *[
            rect(14 + 9.5 * math.cos(a) - 2, 14 + 9.5 * math.sin(a) - 2, 4, 4)
            for a in [i * math.pi / 4 for i in range(8)]]), disc(14, 14, 4)))]),
        ("menuSelected_Band", (10, 44), [(THEME, rect(0, 0, 4, 44))]),
        ("default photo", (64, 64), [(LIGHT, disc(32, 32, 32)), (GREY, minus(person(32, 13, 40), lambda x, y: y > 53))]),
        # The ranking.
        ("first_Band", (30, 30), medal(GOLD)),
        ("second_Band", (30, 30), medal(SILVER)),
        ("third_Band", (30, 30), medal(BRONZE)),
        ("praise_Band", (24, 24), thumb(GREY)),
        ("good", (24, 24), thumb(THEME)),
        # The wallet.
        ("blue\uffe5_Band", (26, 26), [(BLUE, disc(13, 13, 12.5)),
                                        (WHITE, union(polyline([(8, 6), (13, 12), (18, 6)], 2), rect(12, 12, 2, 9),
                                                      rect(8.5, 13, 9, 1.8), rect(8.5, 16.5, 9, 1.8)))]),
        # The top-up's channel buttons when chosen.
        ("weichat_Band", (140, 44), chosen_frame(140, 44)),
        ("pay-zhifubao_sel", (140, 44), chosen_frame(140, 44)),
        # The month view's four tabs: a light frame, and the chosen tab's (a template in the theme colour).
        ("kuang_Band", (150, 76), [((0xD9, 0xD9, 0xD9), frame(0.5, 0.5, 149, 75, 6, 1))]),
        ("kuangSelected_Band", (150, 76), [(THEME, frame(0.5, 0.5, 149, 75, 6, 1.5))]),
        # Pairing.
        ("blueTooth_Band", (24, 24), [(BLUE, rounded(3, 0, 18, 24, 9)),
                                      (WHITE, polyline([(8, 7), (16, 16), (12, 20), (12, 4), (16, 8), (8, 17)], 1.8))]),
        ("watchSmall_Band", (44, 44), [(LIGHT, disc(22, 22, 22)), (DARK, strap), (THEME, case), (NIGHT, face)]),
        ("secondsBg_Band", (120, 120), [(THEME, ring(60, 60, 58, 6))]),
        ("bindSuccess_Band", (160, 160), [(GREEN, disc(80, 80, 78)),
                                          (WHITE, polyline([(44, 82), (70, 108), (118, 56)], 12))]),
    ]


def band_pictures():
    """The band module's large pictures: the tips, the banner's two devices and the menu's sky."""
    wstrap, wcase, wface = watch(135, 90, 130, 190)
    bstrap, bface = band_tracker(135, 110, 150, 170)
    hand = union(rounded(95, 250, 80, 120, 30), rounded(150, 220, 24, 80, 12))
    banner_watch = watch(160, 20, 120, 180)
    banner_band = band_tracker(160, 30, 150, 160)
    return [
        ("bandtip1", (270, 375), tip(1, [(DARK, bstrap), (THEME, bface)])),
        ("bandtip2", (270, 375), tip(2, [(DARK, bstrap), (THEME, bface), ((0xF2, 0xC9, 0x9E), hand)])),
        ("watchBindIntro1.jpg", (270, 375), tip(1, [(DARK, wstrap), (THEME, wcase), (NIGHT, wface)])),
        ("watchBindIntro2.jpg", (270, 375), tip(2, [(DARK, wstrap), (THEME, wcase), (NIGHT, wface),
                                                    ((0xF2, 0xC9, 0x9E), hand)])),
        ("touchWatch_Band", (200, 160), [(DARK, watch(70, 0, 80, 160)[0]), (THEME, watch(70, 0, 80, 160)[1]),
                                         (NIGHT, watch(70, 0, 80, 160)[2]),
                                         ((0xF2, 0xC9, 0x9E), union(rounded(110, 70, 60, 90, 24), rounded(98, 60, 20, 50, 10)))]),
        ("wathc-2", (320, 220), [(DARK, banner_watch[0]), (THEME, banner_watch[1]), (NIGHT, banner_watch[2]),
                                 (WHITE, union(rect(150, 100, 3, 24), rect(150, 121, 22, 3)))]),
        ("watch_Band", (320, 220), [(DARK, banner_band[0]), (THEME, banner_band[1])]),
        ("Stars", (375, 667), stars()),
    ]


def pixels(size, layers, samples):
    w, h = size[0] * SCALE, size[1] * SCALE
    offsets = [(i + 0.5) / samples for i in range(samples)]
    rows = []
    for py in range(h):
        row = bytearray([0])  # filter: none
        for px in range(w):
            r = g = b = a = 0.0
            for colour, shape in layers:
                cover = sum(shape((px + ox) / SCALE, (py + oy) / SCALE) for ox in offsets for oy in offsets)
                if not cover:
                    continue
                f = cover / (samples * samples)
                # Straight alpha "over" of a layer with coverage f.
                na = f + a * (1 - f)
                r = (colour[0] * f + r * a * (1 - f)) / na
                g = (colour[1] * f + g * a * (1 - f)) / na
                b = (colour[2] * f + b * a * (1 - f)) / na
                a = na
            row += bytes((round(r), round(g), round(b), round(a * 255))) if a else b"\0\0\0\0"
        rows.append(bytes(row))
    return b"".join(rows)


def png(w, h, data):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(data, 9)) + chunk(b"IEND", b"")


def main():
    os.makedirs(OUT, exist_ok=True)
    for pictures, samples in ((icons(), 4), (band_icons(), 4), (band_pictures(), 1), (cards(), 2)):
        for name, size, layers in pictures:
            target = os.path.join(OUT, f"{name}@{SCALE}x.png")
            with open(target, "wb") as f:
                f.write(png(size[0] * SCALE, size[1] * SCALE, pixels(size, layers, samples)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
