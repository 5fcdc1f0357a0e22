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
/** Conversations a server can make the client open; those the user opens are never refused. */
export const MAX_BUFFERS = 1000;
/**
 * Batches open at once: replies are answered one after another, so a few suffice, and a server that never closes
 * its batches must not grow the client without end. Past the bound the oldest is closed as if its end had come.
 */
export const MAX_OPEN_BATCHES = 64;
/** Lines held in open history batches together; a batch that would pass it is applied at once and goes on. */
export const MAX_BATCH_LINES = 2000;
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
