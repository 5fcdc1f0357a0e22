// Line parsing speed: our parseLine against the parsers of irc-framework and matrix-org-irc, and against a bare
// split at spaces, on the same realistic corpus in the same process.
//
//   node bench/parse-line.bench.js [--lines N] [--rounds N]
//
// matrix-org-irc cannot parse IRCv3 tags, so it runs on the same corpus with the tag blocks stripped (and our
// parser runs on that stripped corpus too, for a like-for-like figure). Rounds interleave the parsers so that
// machine noise hits them alike; each figure is the median round.

import { createRequire } from "node:module";
import { parseArgs } from "node:util";
import { parseLine } from "../assets/js/irc/message.js";

const require = createRequire(import.meta.url);
const ircFrameworkParse = require("irc-framework/src/irclineparser");
const { parseMessage: matrixParse } = require("matrix-org-irc/lib/parse_message");

const { values: options } = parseArgs({
  options: { lines: { type: "string", default: "20000" }, rounds: { type: "string", default: "15" } },
});
const LINE_COUNT = Number(options.lines);
const ROUNDS = Number(options.rounds);

// ---- Corpus ------------------------------------------------------------------------------------------------

let seed = 20240501;
function random() {
  // mulberry32: a fixed seed gives the same corpus on every run.
  seed = (seed + 0x6d2b79f5) | 0;
  let x = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  x = (x + Math.imul(x ^ (x >>> 7), 61 | x)) ^ x;
  return ((x ^ (x >>> 14)) >>> 0) / 4294967296;
}
const pick = (list) => list[Math.floor(random() * list.length)];
const between = (low, high) => low + Math.floor(random() * (high - low + 1));

const NICKS = ["alice", "bob", "carol", "dave", "eve", "mallory", "trent", "peggy", "victor", "walter", "Zoë", "k[a]t", "sam_", "Guest-4812"];
const CHANNELS = ["#lobby", "#help", "#dev", "#random", "#music", "#off-topic", "#wisp"];
const WORDS = "the a of to and in is it you that was for on are with as I his they be at one have this from or had by hot word but what some we can out other were all there when up use your how said an each she which do their time if will way about many then them write would like so these her long make thing see him two has look more day could go come did number sound no most people my over know water than call first who may down side been now find any new work part take get place made live where after back little only round man year came show every good me give our under name very through just form sentence great think say help low line differ turn cause much mean before move right boy old too same tell does set three want air well also play small end put home read hand port large spell add even land here must big high such follow act why ask men change went light kind off need house picture try us again animal point mother world near build self earth father".split(" ");
const EMOJI = ["😀", "👍", "🎉", "🙂", "é", "ñ", "ü"];

let clock = Date.UTC(2024, 4, 1, 9, 0, 0);
function time() {
  clock += between(5, 4000);
  return new Date(clock).toISOString();
}
function msgid() {
  let id = "";
  for (let i = 0; i < 26; i++) id += "0123456789ABCDEFGHJKMNPQRSTVWXYZ"[between(0, 31)];
  return id;
}
function text(min, max) {
  const words = [];
  for (let i = between(min, max); i > 0; i--) words.push(random() < 0.04 ? pick(EMOJI) : pick(WORDS));
  return words.join(" ");
}
function mask(nick) {
  return `${nick}!~${nick.toLowerCase().replace(/[^a-z]/g, "")}@user/${nick.toLowerCase().replace(/[^a-z]/g, "")}`;
}
function chatTags(nick) {
  let tags = `@account=${nick};msgid=${msgid()};time=${time()}`;
  const r = random();
  if (r < 0.1) tags += `;+draft/reply=${msgid()}`;
  else if (r < 0.15) tags += `;batch=hist${between(1, 9)}`;
  else if (r < 0.18) tags += ";label=n" + between(1, 999);
  else if (r < 0.2) tags += ";+draft/react=\\:thumbs\\sup\\:";
  return tags;
}

function corpusLine() {
  const r = random();
  const nick = pick(NICKS);
  const channel = pick(CHANNELS);
  if (r < 0.6) {
    const target = random() < 0.85 ? channel : pick(NICKS);
    const body = random() < 0.03 ? `\x01ACTION ${text(2, 10)}\x01` : text(1, 30);
    return `${chatTags(nick)} :${mask(nick)} PRIVMSG ${target} :${body}`;
  }
  if (r < 0.67) return `@account=${nick};time=${time()};msgid=${msgid()} :${mask(nick)} JOIN ${channel} ${nick} :${text(1, 3)}`;
  if (r < 0.7) return `@time=${time()};msgid=${msgid()} :${mask(nick)} PART ${channel} :${text(0, 5)}`;
  if (r < 0.73) return `@time=${time()};msgid=${msgid()} :${mask(nick)} QUIT :Quit: ${text(1, 6)}`;
  if (r < 0.78) return `@time=${time()} :NickServ!NickServ@services.example NOTICE ${nick} :${text(4, 16)}`;
  if (r < 0.81) return `:irc.example.net NOTICE * :*** ${text(3, 10)}`;
  if (r < 0.86) {
    const names = [];
    for (let i = between(10, 60); i > 0; i--) names.push(pick(["", "", "", "@", "+", "@+"]) + pick(NICKS) + i);
    return `:irc.example.net 353 me = ${channel} :${names.join(" ")}`;
  }
  if (r < 0.88) return `:irc.example.net 366 me ${channel} :End of /NAMES list.`;
  return pick([
    () => `:irc.example.net 001 me :Welcome to the Example Internet Relay Chat Network me`,
    () => `:irc.example.net 005 me AWAYLEN=390 CASEMAPPING=ascii CHANLIMIT=#:100 CHANMODES=beI,k,l,imnpst CHANTYPES=# ELIST=U EXCEPTS INVEX KICKLEN=390 MAXLIST=beI:60 :are supported by this server`,
    () => `:irc.example.net 332 me ${channel} :${text(3, 20)}`,
    () => `:irc.example.net 333 me ${channel} ${mask(nick)} 1714554000`,
    () => `:irc.example.net 372 me :- ${text(3, 12)}`,
    () => `:irc.example.net 324 me ${channel} +nt`,
    () => `:irc.example.net 311 me ${nick} ~${nick} user/${nick} * :${text(1, 3)}`,
    () => `PING :irc.example.net`,
    () => `@time=${time()} :${mask(nick)} MODE ${channel} +o ${pick(NICKS)}`,
    () => `@time=${time()};msgid=${msgid()} :${mask(nick)} TOPIC ${channel} :${text(2, 12)}`,
  ])();
}

const corpus = Array.from({ length: LINE_COUNT }, corpusLine);
const untagged = corpus.map((line) => (line.startsWith("@") ? line.slice(line.indexOf(" ") + 1) : line));

// ---- Measurement -----------------------------------------------------------------------------------------

let sink = 0;
const parsers = [
  { name: "wisp parseLine", lines: corpus, parse: (line) => parseLine(line).params.length },
  { name: "irc-framework", lines: corpus, parse: (line) => ircFrameworkParse(line).params.length },
  { name: "bare split at spaces", lines: corpus, parse: (line) => line.split(" ").length },
  { name: "wisp parseLine (no tags)", lines: untagged, parse: (line) => parseLine(line).params.length },
  { name: "matrix-org-irc (no tags)", lines: untagged, parse: (line) => matrixParse(line, false).args.length },
];

/** @returns {number} lines per second for one pass over the corpus, repeated to last at least 100 ms */
function measure({ lines, parse }) {
  let passes = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  do {
    for (let i = 0; i < lines.length; i++) sink += parse(lines[i]);
    passes++;
    elapsed = process.hrtime.bigint() - start;
  } while (elapsed < 100_000_000n);
  return (passes * lines.length) / (Number(elapsed) / 1e9);
}

// Sanity: the parsers agree on what they parse, so the race is fair.
let disagreements = 0;
for (const line of corpus) {
  const ours = parseLine(line);
  const theirs = ircFrameworkParse(line);
  if (ours.command !== theirs.command || ours.params.join("\n") !== theirs.params.join("\n")) disagreements++;
}

for (const parser of parsers) measure(parser); // warm-up
const results = new Map(parsers.map((parser) => [parser.name, []]));
for (let round = 0; round < ROUNDS; round++) {
  for (const parser of parsers) results.get(parser.name).push(measure(parser));
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const rate = new Map([...results].map(([name, values]) => [name, median(values)]));

const avgBytes = corpus.reduce((sum, line) => sum + line.length, 0) / corpus.length;
const tagged = corpus.filter((line) => line.startsWith("@")).length;
console.log(`node ${process.version}; corpus ${corpus.length} lines, ${((100 * tagged) / corpus.length).toFixed(0)} % tagged, ${avgBytes.toFixed(0)} characters on average; median of ${ROUNDS} rounds`);
console.log(`command/params disagreements between wisp and irc-framework: ${disagreements}`);
for (const [name, value] of rate) console.log(`${name.padEnd(28)} ${(value / 1e6).toFixed(3).padStart(7)} M lines/s`);
const ratio = (a, b) => (rate.get(a) / rate.get(b)).toFixed(2);
console.log(`wisp / irc-framework:                 ${ratio("wisp parseLine", "irc-framework")}x (target at least 2.5x)`);
console.log(`wisp / bare split:                    ${ratio("wisp parseLine", "bare split at spaces")}x`);
console.log(`wisp / matrix-org-irc (no tags):      ${ratio("wisp parseLine (no tags)", "matrix-org-irc (no tags)")}x`);
if (sink === 42) console.log(""); // keeps the work observable
