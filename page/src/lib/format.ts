import type { DownloadProgress, FolderCheck } from "../types";

export const MB = 1_048_576;
export const GB = 1_073_741_824;

// toFixed rounds the exact binary value and takes the upper neighbour on a tie, which is the rule we want:
// 1.25 → 1,3 but 1.45 (stored just below the half) → 1,4.
export function formatDecimal(n: number): string {
  return n.toFixed(1).replace(".", ",");
}

export function formatMegabytes(bytes: number): string {
  return `${formatDecimal(bytes / MB)} MB`;
}

export function formatApproxMegabytes(bytes: number): string {
  return `~${Math.round(bytes / MB)} MB`;
}

export function formatFreeSpace(bytes: number): string {
  if (bytes >= GB) return `${Math.round(bytes / GB)} GB boş`;
  return `${Math.round(bytes / MB)} MB boş`;
}

export function formatRemainingTime(seconds: number): string {
  if (seconds < 60) return `~${Math.max(1, Math.ceil(seconds))} sn kaldı`;
  return `~${Math.round(seconds / 60)} dk kaldı`;
}

export function formatDownloadDetail(progress: DownloadProgress): string {
  const { downloaded, total } = progress;
  const hasTotal = total != null && total !== 0;
  const amount = hasTotal
    ? `${formatDecimal(downloaded / MB)} / ${formatMegabytes(total)}`
    : formatMegabytes(downloaded);
  const speed = progress.bytesPerSec ?? 0;
  if (!(speed > 0)) return amount;
  const parts = [amount, `${formatDecimal(speed / MB)} MB/sn`];
  if (hasTotal) parts.push(formatRemainingTime(Math.max(0, total - downloaded) / speed));
  return parts.join(" · ");
}

export function secondsUntil(targetMs: number, nowMs: number): number {
  return Math.max(0, Math.ceil((targetMs - nowMs) / 1000));
}

export function diskUsageFraction(check: FolderCheck): number | null {
  const { totalBytes, freeBytes } = check;
  if (totalBytes == null || totalBytes === 0 || freeBytes == null) return null;
  return Math.min(1, Math.max(0, (totalBytes - freeBytes) / totalBytes));
}

export function driveLabel(path: string): string {
  return /^[A-Za-z]:/.test(path) ? path.slice(0, 2).toUpperCase() : "";
}

export function percentText(fraction: number): string {
  return `%${Math.round(fraction * 100)}`;
}
