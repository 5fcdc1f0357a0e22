import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  buildLine,
  byteLength,
  casefold,
  escapeTagValue,
  isChannelName,
  normaliseChannelName,
  parseAction,
  parseLine,
  parseReceivedLine,
  parseSource,
  splitMessage,
  stripFormatting,
  unescapeTagValue,
  validateNick,
} from "../../../assets/js/irc/message.js";

/** @param {Partial<import("../../../assets/js/irc/message.js").IrcLine>} fields */
function line(fields) {
  return { tags: {}, source: "", nick: "", user: "", host: "", command: "", params: [], ...fields };
}

describe("parseLine", () => {
  const cases = [
    [
      "@a=b\\sc;d :nick!user@host privmsg #c :hi there",
      line({ tags: { a: "b c", d: "" }, source: "nick!user@host", nick: "nick", user: "user", host: "host", command: "PRIVMSG", params: ["#c", "hi there"] }),
    ],
    ["PING", line({ command: "PING" })],
    ["CMD a  b ", line({ command: "CMD", params: ["a", "b"] })],
    ["CMD a :", line({ command: "CMD", params: ["a", ""] })],
    ["CMD a ::x y ", line({ command: "CMD", params: ["a", ":x y "] })],
    ["CMD a\tb c", line({ command: "CMD", params: ["a\tb", "c"] })],
    [":irc.example.net 001 bob :Welcome", line({ source: "irc.example.net", nick: "irc.example.net", command: "001", params: ["bob", "Welcome"] })],
    ["PING :x\r\n\r\n", line({ command: "PING", params: ["x"] })],
    ["PING x\n", line({ command: "PING", params: ["x"] })],
    ["@a;;b=1;a=2 X", line({ tags: { a: "2", b: "1" }, command: "X" })],
    ["@a= X", line({ tags: { a: "" }, command: "X" })],
    ["@+draft/reply=x;vendor.example/t=1 X", line({ tags: { "+draft/reply": "x", "vendor.example/t": "1" }, command: "X" })],
    ["@k=v=w X", line({ tags: { k: "v=w" }, command: "X" })],
    ["@a=b   :src   CMD   p", line({ tags: { a: "b" }, source: "src", nick: "src", command: "CMD", params: ["p"] })],
    ["cap * LS :a b", line({ command: "CAP", params: ["*", "LS", "a b"] })],
    ["C 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", line({ command: "C", params: "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16".split(" ") })],
    [":n@h CMD", line({ source: "n@h", nick: "n", host: "h", command: "CMD" })],
    [":a@h!x CMD", line({ source: "a@h!x", nick: "a@h", host: "h!x", command: "CMD" })],
    [":a!b@c@d CMD", line({ source: "a!b@c@d", nick: "a", user: "b", host: "c@d", command: "CMD" })],
    [":a!b CMD", line({ source: "a!b", nick: "a", user: "b", command: "CMD" })],
    ["@time=;msgid=x;timex=1;label X", line({ tags: { time: "", msgid: "x", timex: "1", label: "" }, command: "X" })],
    ["privmsgx a", line({ command: "PRIVMSGX", params: ["a"] })],
  ];
  for (const [input, expected] of cases) {
    it(`parses ${JSON.stringify(input)}`, () => assert.deepEqual(parseLine(input), expected));
  }

  it("gives the line handler a record that reads the same, source parts included", () => {
    for (const [input, expected] of cases) {
      const lean = parseReceivedLine(input);
      const { tags, source, nick, user, host, command, params } = lean;
      assert.deepEqual({ tags, source, nick, user, host, command, params }, expected, JSON.stringify(input));
    }
    for (const input of ["@tag", ":source", "", " PING", 42]) assert.equal(parseReceivedLine(input), undefined);
  });

  const malformed = ["@tag", ":source", "", " PING", "\r\n", "@a=b ", "@a=b :src", ":src ", "@a :src"];
  for (const input of malformed) {
    it(`gives nothing for ${JSON.stringify(input)}`, () => assert.equal(parseLine(input), undefined));
  }

  it("gives nothing for non-text input", () => {
    for (const input of [undefined, null, 42, {}, ["PING"]]) assert.equal(parseLine(input), undefined);
  });

  it("gives every line its own parameters, whatever the lines before had", () => {
    const long = parseLine("C " + Array.from({ length: 20 }, (_, i) => "p" + i).join(" "));
    const short = parseLine("C a :b c");
    const none = parseLine("PING");
    assert.equal(long.params.length, 20);
    assert.deepEqual([short.params, none.params, long.params[19]], [["a", "b c"], [], "p19"]);
    short.params.push("x");
    assert.deepEqual(parseLine("C a :b c").params, ["a", "b c"]);
  });

  it("shares one read-only empty tag record between lines without tags", () => {
    const a = parseLine("PING x");
    assert.equal(a.tags, parseLine("PONG y").tags);
    assert.throws(() => {
      a.tags.time = "now";
    }, TypeError);
    assert.deepEqual(parseLine("PING z").tags, {});
  });

  it("keeps a tag named __proto__ as an ordinary tag", () => {
    const parsed = parseLine("@__proto__=x;a=1 CMD");
    assert.equal(Object.getPrototypeOf(parsed.tags), Object.prototype);
    assert.deepEqual(Object.entries(parsed.tags), [["__proto__", "x"], ["a", "1"]]);
  });

  it("never throws on random input", () => {
    // A small deterministic generator, so a failure can be reproduced from the seed.
    let seed = 0x9e3779b9;
    const random = () => {
      seed ^= seed << 13;
      seed ^= seed >>> 17;
      seed ^= seed << 5;
      return (seed >>> 0) / 4294967296;
    };
    const alphabet = ["@", ":", " ", " ", ";", "=", "\\", "!", "a", "B", "1", "\r", "\n", "\t", "\0", "é", "\u{1F600}", "\ud800", "#", "+"];
    for (let n = 0; n < 100000; n++) {
      const length = Math.floor(random() * 40);
      let text = "";
      for (let k = 0; k < length; k++) text += alphabet[Math.floor(random() * alphabet.length)];
      const parsed = parseLine(text);
      if (parsed) assert.notEqual(parsed.command, "", `empty command for ${JSON.stringify(text)}`);
    }
  });
});

describe("tag values", () => {
  const unescapes = [
    ["b\\sc", "b c"],
    ["a\\:b", "a;b"],
    ["\\q", "q"],
    ["end\\", "end"],
    ["\\\\s", "\\s"],
    ["\\r\\n", "\r\n"],
    ["plain", "plain"],
  ];
  for (const [input, expected] of unescapes) {
    it(`unescapes ${JSON.stringify(input)}`, () => assert.equal(unescapeTagValue(input), expected));
  }

  it("escapes backslash first so later escapes are not doubled", () => {
    assert.equal(escapeTagValue("a\\b; c\r\n"), "a\\\\b\\:\\sc\\r\\n");
    assert.equal(escapeTagValue(12), "12");
    assert.equal(escapeTagValue("nul\0stays"), "nul\0stays");
  });

  it("round-trips any value through escape and unescape", () => {
    for (const value of ["", "a b;c\\d\r\ne", "\\", ";;", "\\s", "x\\"]) assert.equal(unescapeTagValue(escapeTagValue(value)), value);
  });
});

describe("buildLine", () => {
  const cases = [
    [["PRIVMSG", ["#room", "hello"]], "PRIVMSG #room hello"],
    [["PRIVMSG", ["#room", "hello there"]], "PRIVMSG #room :hello there"],
    [["CAP", ["LS", "302"]], "CAP LS 302"],
    [["PRIVMSG", ["#c", ""]], "PRIVMSG #c :"],
    [["PRIVMSG", ["#c", ":)"]], "PRIVMSG #c ::)"],
    [["PING"], "PING"],
    [["JOIN", ["#a", 5]], "JOIN #a 5"],
    [["PRIVMSG", ["#c", "hi"], { label: "n1" }], "@label=n1 PRIVMSG #c hi"],
    [["TAGMSG", ["#c"], { "+typing": "active", flag: true, empty: "", none: null }], "@+typing=active;flag;empty;none TAGMSG #c"],
    [["X", [], { a: "b c;d" }], "@a=b\\sc\\:d X"],
    [["X", [], {}], "X"],
    [["X", [], new Map([["b", "1"], ["a", "2"]])], "@b=1;a=2 X"],
    [["privmsg", ["x", "y"]], "privmsg x y"],
  ];
  for (const [args, expected] of cases) {
    it(`builds ${JSON.stringify(expected)}`, () => assert.equal(buildLine(...args), expected));
  }

  it("refuses CR, LF and NUL in any parameter", () => {
    for (const params of [["#c", "a\nb"], ["a\rb", "x"], ["#c", "nul\0"], ["#c", "ok", "\r\n"]]) {
      assert.throws(() => buildLine("PRIVMSG", params), { message: "IRC parameters must not contain CR, LF or NUL" });
    }
  });

  it("checks line breaks before the middle-parameter rule", () => {
    assert.throws(() => buildLine("X", ["a b", "c\n"]), { message: "IRC parameters must not contain CR, LF or NUL" });
  });

  it("refuses a middle parameter that is empty, has a space or begins with ':'", () => {
    for (const middle of ["a b", "", ":x"]) {
      assert.throws(() => buildLine("MODE", [middle, "last"]), { message: "only the last IRC parameter may contain spaces" });
    }
  });

  it("round-trips through parseLine", () => {
    const samples = [
      ["PRIVMSG", ["#room", "hello there"], { label: "n7", "+draft/reply": "id;with spaces\\" }],
      ["PRIVMSG", ["#c", ":)"], null],
      ["PRIVMSG", ["#c", ""], null],
      ["USER", ["wisp", "0", "*", "Wisp web user"], null],
      ["AUTHENTICATE", ["+"], null],
      ["NOTICE", ["bob", "  spaced  out  "], { time: "2024-05-01T09:30:00.000Z" }],
    ];
    for (const [command, params, tags] of samples) {
      const parsed = parseLine(buildLine(command, params, tags));
      assert.equal(parsed.command, command);
      assert.deepEqual(parsed.params, params);
      assert.deepEqual(parsed.tags, tags ?? {});
    }
  });
});

describe("parseSource", () => {
  const cases = [
    ["", { nick: "", user: "", host: "" }],
    ["nick!user@host", { nick: "nick", user: "user", host: "host" }],
    ["irc.example.net", { nick: "irc.example.net", user: "", host: "" }],
    ["a@b", { nick: "a", user: "", host: "b" }],
    ["a!b", { nick: "a", user: "b", host: "" }],
    ["a!b@c@d", { nick: "a", user: "b", host: "c@d" }],
    ["a@h!x", { nick: "a@h", user: "", host: "h!x" }],
  ];
  for (const [input, expected] of cases) {
    it(`splits ${JSON.stringify(input)}`, () => assert.deepEqual(parseSource(input), expected));
  }
});

describe("casefold", () => {
  const cases = [
    ["A[B]\\C~", "rfc1459", "a{b}|c^"],
    ["A[B]\\C~", "strict-rfc1459", "a{b}|c~"],
    ["A[B]\\C~", "ascii", "a[b]\\c~"],
    ["A[B]\\C~", "unknown-mapping", "a[b]\\c~"],
    ["Ä", "rfc1459", "ä"],
    ["Ä", "strict-rfc1459", "ä"],
    ["Ä", "ascii", "ä"],
  ];
  for (const [name, mapping, expected] of cases) {
    it(`folds ${name} under ${mapping}`, () => assert.equal(casefold(name, mapping), expected));
  }
  it("defaults to ascii", () => assert.equal(casefold("[X]"), "[x]"));
});

describe("byteLength", () => {
  const cases = [
    ["", 0],
    ["abc", 3],
    ["é", 2],
    ["€", 3],
    ["\u{1F600}", 4],
    ["\ud800", 3],
    ["a\u{1F600}é", 7],
  ];
  for (const [text, expected] of cases) {
    it(`counts ${JSON.stringify(text)}`, () => {
      assert.equal(byteLength(text), expected);
      assert.equal(byteLength(text), new TextEncoder().encode(text).length);
    });
  }
});

describe("splitMessage", () => {
  const words = "word ".repeat(100);
  const cases = [
    ["400 letters", "a".repeat(400), ["a".repeat(360), "a".repeat(40)]],
    ["words ending at a space", words, [words.slice(0, 359), words.slice(360)]],
    ["a late space", "x".repeat(300) + " " + "y".repeat(100), ["x".repeat(300), "y".repeat(100)]],
    ["an early space", "x".repeat(100) + " " + "y".repeat(300), ["x".repeat(100) + " " + "y".repeat(259), "y".repeat(41)]],
    ["two-byte letters", "é".repeat(200), ["é".repeat(180), "é".repeat(20)]],
    ["four-byte emoji", "\u{1F600}".repeat(100), ["\u{1F600}".repeat(90), "\u{1F600}".repeat(10)]],
    ["line breaks", "a\r\n\nb", ["a", "b"]],
    ["only line breaks", "\n\r\n\n", []],
    ["a lone CR", "a\rb", ["a\rb"]],
    ["spaces only", "   ", ["   "]],
    ["short text", "hello", ["hello"]],
  ];
  for (const [name, text, expected] of cases) {
    it(`splits ${name}`, () => assert.deepEqual(splitMessage(text, 360), expected));
  }

  it("keeps every piece within the limit and never cuts a code point", () => {
    const text = ("ab\u{1F600} cé".repeat(50) + "\n").repeat(3);
    for (const max of [4, 5, 7, 33, 360]) {
      for (const piece of splitMessage(text, max)) {
        assert.ok(byteLength(piece) <= max, `piece over ${max} bytes`);
        assert.ok(!/[\ud800-\udbff]$|^[\udc00-\udfff]/.test(piece), "cut inside a surrogate pair");
      }
    }
  });

  it("checks the word length in the piece, not in the rest: 360 bytes then a space split cleanly", () => {
    assert.deepEqual(splitMessage("a".repeat(360) + " b", 360), ["a".repeat(360), "b"]);
  });
});

describe("stripFormatting", () => {
  const cases = [
    ["\x034,12red\x0f", "red"],
    ["\x03,5x", ",5x"],
    ["\x034,x", ",x"],
    ["\x03123", "3"],
    ["\x02bold\x02 \x1ditalic\x1d \x1funder\x1f \x1estrike\x1e \x11mono\x11 \x16rev\x16", "bold italic under strike mono rev"],
    ["\x04FF00AA,00ff00hex", "hex"],
    ["\x04FF00Ahex", "FF00Ahex"],
    ["\x01ACTION keeps\x01 \x07", "\x01ACTION keeps\x01 \x07"],
    [42, "42"],
  ];
  for (const [input, expected] of cases) {
    it(`strips ${JSON.stringify(input)}`, () => assert.equal(stripFormatting(input), expected));
  }
});

describe("parseAction", () => {
  const cases = [
    ["\x01ACTION waves\x01", "waves"],
    ["\x01ACTION waves", "waves"],
    ["\x01ACTION\x01", ""],
    ["\x01ACTION  two\x01", " two"],
    ["\x01ACTIONwaves\x01", "waves"],
    ["\x01VERSION\x01", undefined],
    ["\x01action waves\x01", undefined],
    ["ACTION waves", undefined],
    ["\x01ACTION a\nb\x01", undefined],
    ["\x01ACTION a\u2028b", undefined],
    [undefined, undefined],
  ];
  for (const [input, expected] of cases) {
    it(`reads ${JSON.stringify(input)}`, () => assert.equal(parseAction(input), expected));
  }
});

describe("isChannelName", () => {
  const cases = [
    ["#room", undefined, true],
    ["&local", undefined, true],
    ["&local", "#", false],
    ["bob", undefined, false],
    ["", undefined, false],
    ["!x", "#!", true],
  ];
  for (const [name, chantypes, expected] of cases) {
    it(`${JSON.stringify(name)} with ${chantypes ?? "default"}`, () => assert.equal(isChannelName(name, chantypes), expected));
  }
});

describe("validateNick", () => {
  const cases = [
    ["", "nick.empty"],
    [undefined, "nick.empty"],
    ["a".repeat(33), "nick.tooLong"],
    ["a".repeat(32), undefined],
    ["7up", "nick.badStart"],
    ["-dash", "nick.badStart"],
    ["héllo", "nick.badChars"],
    ["a b", "nick.badChars"],
    ["Guest-7", "nick.reservedGuest"],
    ["GUEST-x", "nick.reservedGuest"],
    ["guest7", undefined],
    ["[Bob]_^{|}`\\-9", undefined],
  ];
  for (const [nick, expected] of cases) {
    it(`checks ${JSON.stringify(nick)}`, () => assert.equal(validateNick(nick), expected));
  }
  it("applies the rules in order", () => {
    assert.equal(validateNick("9" + "é".repeat(40)), "nick.tooLong");
    assert.equal(validateNick("abc", 2), "nick.tooLong");
  });
});

describe("normaliseChannelName", () => {
  const cases = [
    ["  lobby ", "#lobby"],
    ["#Lobby", "#Lobby"],
    ["&local", "#&local"],
    ["#", undefined],
    ["   ", undefined],
    ["a b", undefined],
    ["a,b", undefined],
    ["a\x07", undefined],
    ["a\0", undefined],
    ["a".repeat(63), "#" + "a".repeat(63)],
    ["a".repeat(64), undefined],
  ];
  for (const [input, expected] of cases) {
    it(`normalises ${JSON.stringify(input)}`, () => assert.equal(normaliseChannelName(input), expected));
  }
});
