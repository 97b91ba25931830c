import { describe, expect, it } from "vitest";
import {
  diskUsageFraction,
  driveLabel,
  formatApproxMegabytes,
  formatDecimal,
  formatDownloadDetail,
  formatFreeSpace,
  formatMegabytes,
  formatRemainingTime,
  secondsUntil,
} from "../../src/lib/format";

const MB = 1_048_576;
const GB = 1_073_741_824;

describe("formatDecimal", () => {
  it.each([
    [0, "0,0"],
    [1234.56, "1234,6"],
    [12.5, "12,5"],
    [1.25, "1,3"],
    [1.35, "1,4"],
    [1.45, "1,4"],
    [0.05, "0,1"],
    [3, "3,0"],
    [1048576, "1048576,0"],
  ])("%s → %s", (n, text) => expect(formatDecimal(n)).toBe(text));
});

describe("megabyte texts", () => {
  it.each([
    [0, "0,0 MB"],
    [MB, "1,0 MB"],
    [12.3 * MB, "12,3 MB"],
    [1_000_000, "1,0 MB"],
  ])("formatMegabytes(%s) → %s", (b, text) => expect(formatMegabytes(b)).toBe(text));

  it.each([
    [0, "~0 MB"],
    [524_288, "~1 MB"],
    [524_287, "~0 MB"],
    [150 * MB, "~150 MB"],
    [1.5 * GB, "~1536 MB"],
  ])("formatApproxMegabytes(%s) → %s", (b, text) => expect(formatApproxMegabytes(b)).toBe(text));

  it.each([
    [1_073_000_000, "1023 MB boş"],
    [GB - 1, "1024 MB boş"],
    [GB, "1 GB boş"],
    [1.5 * GB, "2 GB boş"],
    [1.49 * GB, "1 GB boş"],
    [250 * GB, "250 GB boş"],
    [0, "0 MB boş"],
    [MB / 2, "1 MB boş"],
  ])("formatFreeSpace(%s) → %s", (b, text) => expect(formatFreeSpace(b)).toBe(text));
});

describe("formatRemainingTime", () => {
  it.each([
    [0, "~1 sn kaldı"],
    [0.2, "~1 sn kaldı"],
    [1.01, "~2 sn kaldı"],
    [59.2, "~60 sn kaldı"],
    [60, "~1 dk kaldı"],
    [89, "~1 dk kaldı"],
    [90, "~2 dk kaldı"],
    [3600, "~60 dk kaldı"],
  ])("%s s → %s", (s, text) => expect(formatRemainingTime(s)).toBe(text));
});

describe("formatDownloadDetail", () => {
  it.each([
    ["no total, no speed", { downloaded: 3 * MB, total: null, bytesPerSec: 0 }, "3,0 MB"],
    ["no total, null speed", { downloaded: 3 * MB, total: null, bytesPerSec: null }, "3,0 MB"],
    ["total 0 counts as none", { downloaded: 3 * MB, total: 0, bytesPerSec: 2 * MB }, "3,0 MB · 2,0 MB/sn"],
    ["no total, speed", { downloaded: 5.5 * MB, total: null, bytesPerSec: 1.25 * MB }, "5,5 MB · 1,3 MB/sn"],
    ["total, no speed", { downloaded: 12.3 * MB, total: 45.6 * MB, bytesPerSec: 0 }, "12,3 / 45,6 MB"],
    ["negative speed", { downloaded: MB, total: 2 * MB, bytesPerSec: -5 }, "1,0 / 2,0 MB"],
    [
      "three parts",
      { downloaded: 10 * MB, total: 40 * MB, bytesPerSec: 2 * MB },
      "10,0 / 40,0 MB · 2,0 MB/sn · ~15 sn kaldı",
    ],
    [
      "minutes left",
      { downloaded: 0, total: 300 * MB, bytesPerSec: 2 * MB },
      "0,0 / 300,0 MB · 2,0 MB/sn · ~3 dk kaldı",
    ],
    [
      "downloaded above total",
      { downloaded: 50 * MB, total: 40 * MB, bytesPerSec: MB },
      "50,0 / 40,0 MB · 1,0 MB/sn · ~1 sn kaldı",
    ],
  ])("%s", (_name, progress, text) => expect(formatDownloadDetail(progress)).toBe(text));
});

describe("secondsUntil", () => {
  it.each([
    [1000, 5000, 0],
    [5000, 5000, 0],
    [5001, 5000, 1],
    [17_000, 5000, 12],
    [16_999, 5000, 12],
    [17_001, 5000, 13],
  ])("target %s, now %s → %s", (t, n, s) => expect(secondsUntil(t, n)).toBe(s));
});

describe("diskUsageFraction", () => {
  const check = (freeBytes: number | null, totalBytes: number | null) => ({ path: "C:\\x", writable: true, freeBytes, totalBytes });
  it.each([
    [25, 100, 0.75],
    [0, 100, 1],
    [100, 100, 0],
    [150, 100, 0],
    [null, 100, null],
    [10, 0, null],
    [10, null, null],
    [null, null, null],
  ])("free %s of %s → %s", (f, t, r) => expect(diskUsageFraction(check(f, t))).toBe(r));
});

describe("driveLabel", () => {
  it.each([
    ["C:\\Users\\ada\\AppData\\Local\\Korvalix", "C:"],
    ["d:\\Oyunlar", "D:"],
    ["z:", "Z:"],
    ["\\\\sunucu\\paylaşım", ""],
    ["/home/ada/.local/share/Korvalix", ""],
    ["1:\\x", ""],
    ["Ç:\\x", ""],
    ["", ""],
  ])("%s → %s", (p, l) => expect(driveLabel(p)).toBe(l));
});
