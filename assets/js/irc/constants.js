// Constants of the IRC client, in a module of their own so that the client's concern modules can import them
// without importing the client itself. client.js re-exports them as part of its public face.

export const WANTED_CAPS = Object.freeze([
  "message-tags",
  "server-time",
  "echo-message",
  "labeled-response",
  "batch",
  "draft/chathistory",
  "chathistory",
  "sasl",
  "draft/account-registration",
  "account-tag",
  "account-notify",
  "extended-join",
  "multi-prefix",
  "away-notify",
  "chghost",
  "userhost-in-names",
  "invite-notify",
  "cap-notify",
  "standard-replies",
  "setname",
  "draft/read-marker",
]);
export const SERVICES = Object.freeze(["nickserv", "chanserv", "histserv", "hostserv"]);
export const SERVER_BUFFER = "*server";
export const HISTORY_PAGE = 100;
export const MAX_MESSAGES_PER_BUFFER = 2000;
// A server that opens batches and never closes them, or fills one without end, must not grow the client without
// bound: past these limits the oldest open batch is forgotten, and further lines of a full batch are dropped.
export const MAX_OPEN_BATCHES = 64;
export const MAX_BATCH_LINES = 1000;
// Below the protocol's limit, to leave room for the source prefix and tags that the server adds.
export const MAX_TEXT_BYTES = 360;
export const PING_AFTER_MS = 45000;
export const DEAD_AFTER_MS = 100000;
/** Join failure numerics and the translation key each puts into the channel's buffer. */
export const JOIN_ERRORS = Object.freeze({
  403: "join.noSuchChannel",
  405: "join.tooManyChannels",
  471: "join.full",
  473: "join.inviteOnly",
  474: "join.banned",
  475: "join.badKey",
  477: "join.needAccount",
  479: "join.badName",
});
