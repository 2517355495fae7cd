import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import { sha256Hex } from "./sha256";

describe("sha256Hex", () => {
  it("gives the published digest of abc", () => {
    expect(sha256Hex("abc")).toBe("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  });

  // lengths around the padding's edges (55, 56, 64 bytes and a second block),
  // several blocks, and characters of two, three and four UTF-8 bytes
  it.each([
    ["empty", ""],
    ["55 bytes", "k".repeat(55)],
    ["56 bytes", "k".repeat(56)],
    ["63 bytes", "k".repeat(63)],
    ["64 bytes", "k".repeat(64)],
    ["65 bytes", "k".repeat(65)],
    ["119 bytes", "k".repeat(119)],
    ["1000 bytes", "secret_".repeat(142) + "123456"],
    ["multi-byte", "Schlüssel € 😀 ключ"],
  ])("matches the standard digest for %s", (_, text) => {
    expect(sha256Hex(text)).toBe(createHash("sha256").update(text, "utf8").digest("hex"));
  });
});
