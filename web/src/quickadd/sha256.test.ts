import { describe, expect, it } from "vitest";
import { sha256Hex } from "./sha256";

// Expected digests as any standard SHA-256 gives them: lengths around the
// padding's edges (55, 56, 64 bytes and a second block), several blocks, and
// characters of two, three and four UTF-8 bytes.
describe("sha256Hex", () => {
  it.each([
    ["abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"],
    ["empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"],
    ["55 bytes", "k".repeat(55), "94abcc11f65698688ffc2858efb9b3d55f20c579abaad82735ae6817887595f4"],
    ["56 bytes", "k".repeat(56), "493a700b8fd71c2a186c018e1d3a9b1bebbcec358a13daa67e76a788fddc2e07"],
    ["63 bytes", "k".repeat(63), "d4bacb34b88e17aabe42b5e49c36ab951d4fe19a13c11410eebbc73265e4edfe"],
    ["64 bytes", "k".repeat(64), "2519b49bcf69feac270ac3c8631539e8caed4c7e6a62c6cc5511228a61780745"],
    ["65 bytes", "k".repeat(65), "f39cdc2584758c99cf81c1f41d2572f54e17066afffc9d187aeafe5f7cbe2122"],
    ["119 bytes", "k".repeat(119), "4faa65f0aeec8078317ebc05630903148e3a809f66bb1b68ce6f50139f0dc051"],
    ["1000 bytes", "secret_".repeat(142) + "123456", "534f3cfa4bb92136b672e3f895248ce323e9a8a56b880aeba7fa27dcb769375d"],
    ["multi-byte", "Schlüssel € 😀 ключ", "8d3edc9ca85d43963cfa68f3e6d7b2bf9d017ef786968ffd68369f941a537cc7"],
  ])("digests %s", (_, text, digest) => {
    expect(sha256Hex(text)).toBe(digest);
  });
});
