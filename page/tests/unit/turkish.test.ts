import { describe, expect, it } from "vitest";
import { dativeByVowelHarmony, withDativeSuffix, withLocativeSuffix } from "../../src/lib/turkish";

describe("withDativeSuffix after a number", () => {
  it.each([
    ["v1.2.3", "v1.2.3’e"],
    ["v1.4.0", "v1.4.0’a"],
    ["v2.10", "v2.10’a"],
    ["v1.0.100", "v1.0.100’e"],
    ["v1.2.2", "v1.2.2’ye"],
    ["v1.2.6", "v1.2.6’ya"],
    ["v1.2.7", "v1.2.7’ye"],
    ["v1.2.9", "v1.2.9’a"],
    ["v1.2.20", "v1.2.20’ye"],
    ["v1.2.40", "v1.2.40’a"],
    ["v1.2.50", "v1.2.50’ye"],
    ["v1.2.70", "v1.2.70’e"],
    ["v1.2.80", "v1.2.80’e"],
    ["v1.2.90", "v1.2.90’a"],
    ["v1.2.300", "v1.2.300’e"],
    ["v1.2.110", "v1.2.110’a"],
    ["v1.2.3 ", "v1.2.3 ’e"],
    ["sürüm 0", "sürüm 0’a"],
    ["v1.2.00", "v1.2.00’a"],
    ["12345678901234567892", "12345678901234567892’ye"],
  ])("%s → %s", (text, result) => expect(withDativeSuffix(text)).toBe(result));
});

describe("dative by vowel harmony", () => {
  it.each([
    ["Windows", "Windows’a"],
    ["Ayarlar", "Ayarlar’a"],
    ["Faz II", "Faz II’ye"],
    ["Bölüm IV", "Bölüm IV’e"],
    ["Bölüm III", "Bölüm III’e"],
    ["Bölüm I", "Bölüm I’e"],
    ["Korvalix", "Korvalix’e"],
    ["İzmir", "İzmir’e"],
    ["ISPARTA", "ISPARTA’ya"],
    ["KIR", "KIR’a"],
    ["Store", "Store’ye"],
    ["Bölüm iv", "Bölüm iv’e"],
    ["xyz", "xyz’e"],
    ["", "’e"],
    ["v1.2.x", "v1.2.x’e"],
  ])("%s → %s", (text, result) => expect(withDativeSuffix(text)).toBe(result));

  it("reads the last word of the trimmed text but keeps the text whole", () => {
    expect(dativeByVowelHarmony("Faz II  ")).toBe("Faz II  ’ye");
  });
});

describe("withLocativeSuffix", () => {
  it.each([
    ["%42", "%42’de"],
    ["%0", "%0’da"],
    ["%100", "%100’de"],
    ["%40", "%40’ta"],
    ["%6", "%6’da"],
    ["%10", "%10’da"],
    ["%3", "%3’te"],
    ["%5", "%5’te"],
    ["%9", "%9’da"],
    ["%60", "%60’ta"],
    ["%70", "%70’te"],
    ["%80", "%80’de"],
    ["%20", "%20’de"],
    ["%50", "%50’de"],
    ["%1", "%1’de"],
    ["%7 ", "%7 ’de"],
    ["yüzde", "yüzde"],
    ["", ""],
  ])("%s → %s", (text, result) => expect(withLocativeSuffix(text)).toBe(result));
});
