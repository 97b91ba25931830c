// Number texts of the widgets, written the Turkish way.
const MINUS = "\u2212";

export function formatWhole(n: number): string {
  const digits = String(Math.round(Math.abs(n)));
  const grouped = digits.replace(/\B(?=(\d{3})+(?!\d))/g, ".");
  return (n < 0 && Math.round(n) !== 0 ? "-" : "") + grouped;
}

export function formatOneDecimal(n: number): string {
  return n.toFixed(1).replace(".", ",");
}

export function formatPercent(n: number): string {
  return `%${Math.round(n)}`;
}

// "+" before a positive value, the minus sign before a negative one, zero unsigned.
export function signed(value: number, format: (abs: number) => string = formatWhole): string {
  const text = format(Math.abs(value));
  if (/^[0,.]+$/.test(text)) return text;
  return (value > 0 ? "+" : MINUS) + text;
}

export function formatGoldThousands(gold: number): string {
  return formatOneDecimal(gold / 1000);
}

export function formatClock(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export type StatFormat = "decimal" | "percent" | "integer";

export function formatStat(value: number, format: StatFormat): string {
  if (format === "decimal") return formatOneDecimal(value);
  if (format === "percent") return formatPercent(value);
  return formatWhole(value);
}
