import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { foldName, sharedName, sharedNameAt } from "../../../assets/js/irc/names.js";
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
});
