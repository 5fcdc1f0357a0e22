import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { foldName, sharedName, sharedNameAt, tableSize } from "../../../assets/js/irc/names.js";
import { casefold } from "../../../assets/js/irc/message.js";

describe("shared names", () => {
  it("gives back the name itself, cut from a line or not, over thousands of names that share places", () => {
    const line = ":Guest42!~g@user/a-rather-long-host-name PRIVMSG #room :hi";
    for (let round = 0; round < 2; round++) {
      assert.equal(sharedNameAt(line, 1, 8), "Guest42");
      assert.equal(sharedNameAt(line, line.indexOf("@") + 1, line.indexOf(" ")), "user/a-rather-long-host-name");
      assert.equal(sharedName("Guest42"), "Guest42");
    }
    // More names than places: every answer must still be the name asked for.
    for (let n = 0; n < 20000; n++) {
      const name = `User${n % 9000}`;
      const text = `x ${name} y`;
      assert.equal(n % 2 ? sharedName(name) : sharedNameAt(text, 2, 2 + name.length), name);
    }
  });

  it("folds a name under the mapping asked for, whatever mapping folded it before", () => {
    const names = ["Nick[1]", "A~B", "#Room\\x", "ÉLAN", "a"];
    for (const mapping of ["ascii", "rfc1459", "strict-rfc1459", "ascii", "rfc1459"]) {
      for (const name of names) assert.equal(foldName(sharedName(name), mapping), casefold(name, mapping), `${name} ${mapping}`);
    }
    assert.equal(foldName("", "ascii"), "");
  });

  it("answers the sender and the target of a line asked again in any order, also after the table starts over", () => {
    const line = ":Bob[1]!b@h PRIVMSG #Room{2} :hi Carol";
    const at = (/** @type {string} */ word) => sharedNameAt(line, line.indexOf(word), line.indexOf(word) + word.length);
    for (let round = 0; round < 3; round++) {
      const nick = at("Bob[1]");
      const target = at("#Room{2}");
      assert.equal(foldName(target, "rfc1459"), "#room{2}");
      assert.equal(sharedName(nick), "Bob[1]");
      assert.equal(foldName(nick, "ascii"), "bob[1]");
      assert.equal(foldName(target, "ascii"), "#room{2}");
      assert.equal(foldName(nick, "rfc1459"), "bob{1}");
      assert.equal(sharedName("Carol"), "Carol");
      assert.equal(foldName("Carol", "ascii"), "carol");
      // Other names until the table starts over (its count drops), between rounds.
      for (let n = 0, last = -1; tableSize().names > last; n++) {
        last = tableSize().names;
        sharedName(`q${round}-${n}`);
      }
    }
  });
});

describe("the table of names", () => {
  it("holds thousands of names that differ in one digit, each once", () => {
    // Numbered guests are common on every network: none may push another out, or each would be made anew
    // (and kept anew by every member and message naming it) on every line.
    const ask = () => {
      for (let n = 0; n < 6000; n++) {
        const name = `Guest${n}`;
        assert.equal(n % 2 ? sharedNameAt(`:${name}!g@h`, 1, 1 + name.length) : sharedName(name), name);
      }
    };
    ask();
    const after = tableSize().names;
    ask();
    for (let n = 0; n < 6000; n++) assert.equal(foldName(`Guest${n}`, "ascii"), `guest${n}`);
    assert.equal(tableSize().names, after, "asked again, no name was stored again");
  });

  it("starts over when it is full, and still answers every name", () => {
    let most = 0;
    for (let n = 0; n < 40000; n++) {
      assert.equal(sharedName(`p${n}x`), `p${n}x`);
      most = Math.max(most, tableSize().names);
    }
    const { names, slots } = tableSize();
    assert.equal(most, 1 << 15, "it held as many names as it may, and no more");
    assert.ok(names < 40000 && names * 4 <= slots * 3, `${names} names in ${slots} places`);
    assert.ok(slots <= 1 << 16);
  });
});
