// The whole window drawn from the state: the views in their order. Start-up registers it with the scheduler
// (schedule.js), so any number of state changes between two frames cost one render.
import { S } from './state.js';
import { $ } from '../../../../assets/js/ui/dom.js';
import { renderSidebar, renderStatus } from './sidebar.js';
import { renderChats, renderNetList } from './phone.js';
import { renderConversation, renderMembers } from './conversation.js';
import { noteScroll } from './messages-view.js';

export function render() {
  noteScroll();
  const body = document.body;
  body.classList.toggle('mobile', S.narrow);
  // Written only when it changes: the body's attributes take part in selectors across the whole page.
  const view = S.narrow ? S.view : 'desktop';
  if (body.dataset.view !== view) body.dataset.view = view;

  const panel = S.view === 'settings' || S.view === 'netform';
  $('panel-backdrop').hidden = !(panel && !S.narrow);
  // A centred panel is modal: the columns behind it leave the tab order and the screen reader's reach (the title
  // bar stays, with the window's own buttons).
  for (const id of ['layout', 'statusbar']) $(id).inert = panel && !S.narrow;
  $('netform-view').hidden = S.view !== 'netform';
  $('settings-view').hidden = S.view !== 'settings';
  // A centred panel in the wide window; a screen beside the bottom navigation in the narrow one.
  const modal = String(!S.narrow);
  if ($('settings-view').getAttribute('aria-modal') !== modal) $('settings-view').setAttribute('aria-modal', modal);
  $('chats-view').hidden = !(S.narrow && S.view === 'chats');
  $('networks-view').hidden = !(S.narrow && S.view === 'networks');
  for (const button of $('bottom-nav').querySelectorAll('button')) {
    const current = /** @type {HTMLElement} */ (button).dataset.view === S.view;
    button.classList.toggle('active', current);
    if (current) button.setAttribute('aria-current', 'page');
    else button.removeAttribute('aria-current');
  }

  renderSidebar();
  renderConversation();
  renderMembers();
  renderStatus();
  if (S.narrow && S.view === 'chats') renderChats();
  if (S.narrow && S.view === 'networks') renderNetList();
}
