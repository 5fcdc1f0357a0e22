// The network editor: add, edit or remove a network.
import { PRESETS, DEFAULT_PORT, forgetSession, newNetwork, saveNetworks, validHost, validNick } from '../networks.js';
import { S, host, isAndroid } from './state.js';
import { $, el } from '../../../../assets/js/ui/dom.js';
import { icon } from './icons.js';
import { t } from './text.js';
import { clearPasswordError, connectNetwork, disconnectNetwork, keychainDelete, keychainSave } from './connections.js';
import { setView, syncActiveKeys } from './navigation.js';
import { schedule } from './schedule.js';
import { returnFocus } from './focus.js';

const MAX_ROOMS = 30;

/** @param {string} id */
const field = (id) => /** @type {HTMLInputElement} */ ($(id));

/** The fields that a failed check can point at; each is tied to the error line while it is at fault. */
const CHECKED_FIELDS = ['nf-host', 'nf-nick', 'nf-port'];

/** @param {Element | null} node @returns {HTMLElement | null} the node when it is on screen */
const shown = (node) => (node instanceof HTMLElement && node.getClientRects().length ? node : null);

// The lists redraw their buttons, so the one that opened the editor may be gone: its successor, the network's
// settings button or the add button, takes the focus, else the composer.
const focus = returnFocus(() => $('netform-view'), () => {
  const id = S.form?.editing;
  const gear = id ? document.querySelector(`#network-list .net[data-net="${CSS.escape(id)}"] .net-gear, #net-list .net-row[data-net="${CSS.escape(id)}"] .icon-btn:last-child`) : null;
  return shown(gear) ?? shown($(S.narrow ? 'm-add-network' : 'add-network')) ?? shown($('input'));
});

/** Shows a check's message next to its field and gives that field the keyboard. @param {string} id @param {string} key */
function fail(id, key) {
  const error = $('nf-error');
  const input = field(id);
  // The message sits right under its field, where the eye (and the scrolled panel) is.
  input.closest('label')?.after(error);
  error.textContent = t(key);
  input.setAttribute('aria-invalid', 'true');
  input.setAttribute('aria-errormessage', 'nf-error');
  const described = (input.getAttribute('aria-describedby') ?? '').split(' ').filter(Boolean);
  if (!described.includes('nf-error')) input.setAttribute('aria-describedby', [...described, 'nf-error'].join(' '));
  // The port sits in the folded section: unfold it so the field can take the focus.
  const section = input.closest('details');
  if (section) /** @type {HTMLDetailsElement} */ (section).open = true;
  input.focus();
}

function clearErrors() {
  const error = $('nf-error');
  error.textContent = '';
  document.querySelector('#netform .netform-actions')?.before(error);
  for (const id of CHECKED_FIELDS) {
    const input = field(id);
    input.removeAttribute('aria-invalid');
    input.removeAttribute('aria-errormessage');
    const described = (input.getAttribute('aria-describedby') ?? '').split(' ').filter((x) => x && x !== 'nf-error');
    if (described.length) input.setAttribute('aria-describedby', described.join(' '));
    else input.removeAttribute('aria-describedby');
  }
}

/** Opens the editor for a network, or for a new one. @param {import('../networks.js').Network} [n] */
export function openNetForm(n) {
  focus.remember();
  if (n) S.form = { ...n, autojoin: [...n.autojoin], editing: n.id };
  else if (S.networks.some((x) => x.preset === 'wisp')) S.form = newNetwork({ preset: 'custom', port: DEFAULT_PORT });
  else S.form = newNetwork(PRESETS[0]);
  const form = S.form;
  $('netform-title').textContent = form.editing ? t('app.network.edit', { network: form.name }) : t('app.network.add');
  field('nf-host').value = form.preset === 'custom' ? form.host : '';
  field('nf-nick').value = form.nick;
  field('nf-tls').checked = form.tls !== false;
  field('nf-name').value = form.editing && form.preset === 'custom' ? form.name : '';
  field('nf-port').value = String(form.port || DEFAULT_PORT);
  field('nf-account').value = form.account;
  field('nf-password').value = '';
  field('nf-channels').value = form.autojoin.join(', ');
  /** @type {HTMLDetailsElement} */ ($('nf-advanced')).open = false;
  clearErrors();
  $('nf-remove').hidden = !form.editing;
  $('nf-remove-confirm').hidden = true;
  $('nf-submit').textContent = t(form.editing ? 'app.network.save' : 'app.network.connect');
  renderPresets();
  setView('netform');
  setTimeout(() => {
    // Unless the form was closed meanwhile, or the person has already moved on inside it.
    if (S.view !== 'netform' || $('netform').contains(document.activeElement)) return;
    (field('nf-nick').value ? $('nf-submit') : $('nf-nick')).focus();
  }, 50);
}

export function renderPresets() {
  const form = S.form;
  if (!form) return;
  const group = $('presets');
  const hadFocus = group.contains(document.activeElement);
  const choices = [
    ...PRESETS.map((p) => ({ preset: p.preset, name: p.name, desc: t(p.descKey), icon: p.icon })),
    { preset: 'custom', name: t('app.preset.custom'), desc: t('app.preset.customDesc'), icon: 'server' },
  ];
  group.setAttribute('aria-label', t('app.network.label'));
  group.replaceChildren(...choices.map((choice, i) => {
    const checked = form.preset === choice.preset;
    const card = el('button.preset', {
      type: 'button',
      role: 'radio',
      'aria-checked': String(checked),
      // One stop in the tab order for the whole group, on the checked card; the arrows move between cards.
      tabindex: checked ? '0' : '-1',
      dataset: { preset: choice.preset },
      onclick: () => choosePreset(choice.preset),
      onkeydown: (/** @type {KeyboardEvent} */ e) => presetKeys(e, choices, i),
    }, el(`span.preset-icon.${choice.preset}`, {}, icon(choice.icon)),
    el('span.preset-text', {}, el('strong', {}, choice.name), el('small', {}, choice.desc)),
    el('span.radio', {}));
    if (checked) card.classList.add('checked');
    return card;
  }));
  if (hadFocus) /** @type {HTMLElement | null} */ (group.querySelector('[aria-checked="true"]'))?.focus();
  const custom = form.preset === 'custom';
  $('host-field').hidden = !custom;
  $('tls-field').hidden = !custom;
  let hint = 'app.network.passwordHintKeychain';
  if (form.preset === 'wisp') hint = 'app.network.passwordHintWisp';
  else if (isAndroid() || !host()) hint = 'app.network.passwordHintMemory';
  $('nf-password-hint').textContent = t(hint);
}

/**
 * The arrows choose the previous or next card, as in any radio group, wrapping at the ends.
 * @param {KeyboardEvent} event
 * @param {{ preset: string }[]} choices
 * @param {number} index
 */
function presetKeys(event, choices, index) {
  const step = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 }[event.key];
  if (!step) return;
  event.preventDefault();
  choosePreset(choices[(index + step + choices.length) % choices.length].preset);
}

/** @param {string} preset */
function choosePreset(preset) {
  const form = S.form;
  if (!form) return;
  form.preset = preset;
  const p = PRESETS.find((x) => x.preset === preset);
  if (p) {
    Object.assign(form, { host: p.host, port: p.port, tls: p.tls, name: p.name, autojoin: [...p.autojoin] });
    field('nf-port').value = String(p.port);
    field('nf-tls').checked = p.tls;
    field('nf-channels').value = p.autojoin.join(', ');
  }
  renderPresets();
}

/** The view after closing the editor: the lists in the narrow window, the three columns in the wide one. */
function leaveView(editing = false) {
  if (!S.narrow) return 'desktop';
  return editing ? 'networks' : 'chats';
}

/** Closes the editor without saving. */
export function closeNetForm() {
  setView(leaveView(Boolean(S.form?.editing)));
}

/** @param {Event} event */
export async function submitNetForm(event) {
  event.preventDefault();
  const form = S.form;
  // A second Enter before the form has gone must not save (or add) the network twice.
  if (!form || S.view !== 'netform') return;
  const custom = form.preset === 'custom';
  const hostName = custom ? field('nf-host').value.trim() : form.host;
  const nick = field('nf-nick').value.trim();
  const portText = field('nf-port').value.trim();
  const portNumber = Number(portText);
  const port = portText === '' || !portNumber ? DEFAULT_PORT : portNumber;
  const password = field('nf-password').value;
  const account = field('nf-account').value.trim() || (password ? nick : '');
  clearErrors();
  if (!validHost(hostName)) return fail('nf-host', 'app.network.hostMissing');
  if (!validNick(nick) && !account) return fail('nf-nick', 'app.network.nickInvalid');
  // Whole ports only: the connection layer refuses anything else.
  if (port < 1 || port > 65535 || !Number.isInteger(port)) return fail('nf-port', 'app.network.portInvalid');

  const rooms = field('nf-channels').value.split(/[\s,]+/).filter(Boolean)
    .map((r) => (r.startsWith('#') ? r : '#' + r)).slice(0, MAX_ROOMS);
  const preset = PRESETS.find((p) => p.preset === form.preset);
  const values = {
    preset: form.preset,
    host: hostName,
    port,
    tls: custom ? field('nf-tls').checked : (preset?.tls ?? true),
    nick,
    account,
    name: custom ? field('nf-name').value.trim() || hostName : (preset?.name ?? hostName),
    autojoin: rooms,
  };

  let n = form.editing ? S.networks.find((x) => x.id === form.editing) : undefined;
  let addressChanged = false;
  let accountChanged = false;
  if (n) {
    addressChanged = n.host !== values.host || n.port !== values.port || n.tls !== values.tls;
    accountChanged = n.account !== values.account;
    Object.assign(n, values);
  } else {
    n = newNetwork(values);
    S.networks.push(n);
  }
  if (addressChanged || accountChanged || password) forgetSession(n);
  field('nf-password').value = '';
  setView(leaveView(false));

  if (password) {
    S.passwords.set(n.id, password);
    const wasSaved = n.passwordSaved === true;
    n.passwordSaved = n.preset !== 'wisp' && (await keychainSave(n, password));
    // The older password, when this one is not stored in its place (a Wisp network, or a store that refused),
    // would linger in the store unused.
    if (wasSaved && !n.passwordSaved) await keychainDelete(n);
  } else if (!account) {
    S.passwords.delete(n.id);
    if (n.passwordSaved) await keychainDelete(n);
    n.passwordSaved = false;
  }
  saveNetworks(S.networks);
  connectNetwork(n);
}

/**
 * The remove button asks first: the saved network goes, and with it its stored password and sign-in key, which
 * cannot be brought back from here.
 */
export function askRemoveNetwork() {
  const n = S.form?.editing ? S.networks.find((x) => x.id === S.form?.editing) : undefined;
  if (!n) return;
  $('nf-remove-question').textContent = t('app.network.removeConfirm', { network: n.name });
  $('nf-remove').hidden = true;
  $('nf-remove-confirm').hidden = false;
  $('nf-remove-no').focus();
}

export function keepNetwork() {
  $('nf-remove-confirm').hidden = true;
  $('nf-remove').hidden = false;
  $('nf-remove').focus();
}

export function removeNetwork() {
  const n = S.form?.editing ? S.networks.find((x) => x.id === S.form?.editing) : undefined;
  if (!n) return;
  S.failures.delete(n.id);
  disconnectNetwork(n);
  S.clients.delete(n.id);
  forgetSession(n);
  S.passwords.delete(n.id);
  clearPasswordError(n.id);
  if (n.passwordSaved) keychainDelete(n);
  S.networks = S.networks.filter((x) => x !== n);
  if (S.active?.net === n.id) S.active = null;
  saveNetworks(S.networks);
  setView(S.narrow ? 'networks' : 'desktop');
  syncActiveKeys();
  schedule();
}
