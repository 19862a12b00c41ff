// Display helpers shared by every part of the page: element lookup, the
// toast line, and escaping of free text before it goes into markup.

function $(id) {
  return document.getElementById(id);
}

// Each call shows its own message at once and schedules its own hiding; an
// earlier timer is left running, so a quick second message disappears when
// the first one's time is up.
function toast(message) {
  const el = $('toast');
  if (!el) return; // the body is gone after the user quit
  el.textContent = message == null ? '' : String(message);
  el.classList.add('show');
  setTimeout(() => el.classList.remove('show'), 3200);
}

function esc(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"']/g, (c) => (
    c === '&' ? '&amp;' : c === '<' ? '&lt;' : c === '>' ? '&gt;' : c === '"' ? '&quot;' : '&#39;'
  ));
}
