// Case suffixes after names and numbers, each led by the typographic apostrophe.

const dativeByLastDigit = ["", "’e", "’ye", "’e", "’e", "’e", "’ya", "’ye", "’e", "’a"];
const ablativeByLastDigit = ["", "’den", "’den", "’ten", "’ten", "’ten", "’dan", "’den", "’den", "’dan"];
const dativeByTens = ["", "’a", "’ye", "’a", "’a", "’ye", "’a", "’e", "’e", "’a"];
const ablativeByTens = ["", "’dan", "’den", "’dan", "’tan", "’den", "’tan", "’ten", "’den", "’dan"];

export const romanNumeralWords: Record<string, string> = { I: "bir", II: "iki", III: "üç", IV: "dört" };

const VOWELS = "aıoueiöü";
const BACK_VOWELS = "aıou";

// The suffix is decided by the digits alone, so a run of any length is read exactly.
function trailingNumberSuffix(text: string, byLastDigit: string[], byTens: string[], zero: string, hundreds: string) {
  const m = /([0-9]+)\s*$/.exec(text);
  if (!m) return null;
  const digits = m[1];
  if (/^0+$/.test(digits)) return zero;
  const last = Number(digits[digits.length - 1]);
  if (last !== 0) return byLastDigit[last];
  const tens = digits.length >= 2 ? Number(digits[digits.length - 2]) : 0;
  if (tens !== 0) return byTens[tens];
  return hundreds;
}

export function turkishLower(text: string): string {
  return text.replace(/I/g, "ı").replace(/İ/g, "i").toLowerCase();
}

export function dativeByVowelHarmony(text: string): string {
  const words = text.trim().split(/\s+/).filter(Boolean);
  let word = words.length ? words[words.length - 1] : "";
  if (Object.hasOwn(romanNumeralWords, word)) word = romanNumeralWords[word];
  const lower = turkishLower(word);
  let deciding = "e";
  for (const ch of lower) if (VOWELS.includes(ch)) deciding = ch;
  const endsInVowel = lower.length > 0 && VOWELS.includes(lower[lower.length - 1]);
  return `${text}’${endsInVowel ? "y" : ""}${BACK_VOWELS.includes(deciding) ? "a" : "e"}`;
}

export function withDativeSuffix(text: string): string {
  const suffix = trailingNumberSuffix(text, dativeByLastDigit, dativeByTens, "’a", "’e");
  return suffix === null ? dativeByVowelHarmony(text) : text + suffix;
}

export function withLocativeSuffix(text: string): string {
  const ablative = trailingNumberSuffix(text, ablativeByLastDigit, ablativeByTens, "’dan", "’den");
  return ablative === null ? text : text + ablative.slice(0, -1);
}
