// The two drawers of narrow screens: the side bar (below 761 px) and the members (below 1101 px), over a dim scrim.
// On wider windows the members button shows or hides the members column instead.
import { $ } from '../ui/dom.js';
import { nav } from './nav.js';

export const WIDE = 1100;
const NARROW = 760;

/** @typedef {'sidebar' | 'members'} Drawer */

const CLASSES = { sidebar: 'sidebar-open', members: 'members-toggled' };
const BUTTONS = { sidebar: 'drawer-btn', members: 'members-btn' };

const membersDrawn = () => innerWidth <= WIDE;

/**
 * @param {Drawer} which
 * @param {boolean} open
 */
export function setDrawer(which, open) {
  const shell = $('shell');
  shell.classList.toggle(CLASSES[which], open);
  $(BUTTONS[which]).setAttribute('aria-expanded', String(open));
  const anyOpen = shell.classList.contains(CLASSES.sidebar) || (membersDrawn() && shell.classList.contains(CLASSES.members));
  $('scrim').hidden = !anyOpen;
  syncInert();
}

/** A closed drawer is out of view: out of the keyboard's way and of what a screen reader reads too. */
function syncInert() {
  const shell = $('shell');
  $('sidebar').inert = innerWidth <= NARROW && !shell.classList.contains(CLASSES.sidebar);
  $('members-col').inert = membersDrawn() && !shell.classList.contains(CLASSES.members);
}

/** @returns {boolean} whether a drawer was open */
export function closeDrawers() {
  const shell = $('shell');
  const open = shell.classList.contains(CLASSES.sidebar) || (membersDrawn() && shell.classList.contains(CLASSES.members));
  setDrawer('sidebar', false);
  if (membersDrawn()) setDrawer('members', false);
  return open;
}

/** Whether the members column is shown: on wide windows it is there unless hidden, in a drawer only when opened. */
const membersShown = () => $('shell').classList.contains(CLASSES.members) !== !membersDrawn();

export function bindDrawers() {
  nav.closeDrawers.add(closeDrawers);
  const tellMembers = () => $('members-btn').setAttribute('aria-expanded', String(membersShown()));
  $('drawer-btn').setAttribute('aria-expanded', 'false');
  tellMembers();
  syncInert();
  $('drawer-btn').addEventListener('click', () => setDrawer('sidebar', !$('shell').classList.contains(CLASSES.sidebar)));
  // On a wide window the class hides the column: the button tells whether the column is shown.
  $('members-btn').addEventListener('click', () => {
    setDrawer('members', !$('shell').classList.contains(CLASSES.members));
    tellMembers();
  });
  $('members-close').addEventListener('click', () => {
    setDrawer('members', !membersDrawn());
    tellMembers();
  });
  $('scrim').addEventListener('click', closeDrawers);
  // The same class hides the column of a wide window and opens the drawer of a narrow one: crossing the width
  // starts either afresh (column shown, drawer closed).
  let drawn = membersDrawn();
  addEventListener('resize', () => {
    if (membersDrawn() !== drawn) {
      drawn = membersDrawn();
      setDrawer('members', false);
    }
    if (innerWidth > NARROW && $('shell').classList.contains(CLASSES.sidebar)) setDrawer('sidebar', false);
    tellMembers();
    syncInert();
  });
  document.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Escape' || document.querySelector('dialog[open]')) return;
    if (closeDrawers()) ev.preventDefault();
  });
}
