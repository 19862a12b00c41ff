// Display helpers shared by every part of the page: element lookup, the
// toast line, and escaping of free text before it goes into markup.

export function $(id) {
  return document.getElementById(id);
}

// Each call shows its own message at once and schedules its own hiding; an
// earlier timer is left running, so a quick second message disappears when
// the first one's time is up.
export function toast(message) {
  const el = $('toast');
  if (!el) return; // the body is gone after the user quit
  el.textContent = message == null ? '' : String(message);
  el.classList.add('show');
  setTimeout(() => el.classList.remove('show'), 3200);
}

export function esc(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"']/g, (c) => (
    c === '&' ? '&amp;' : c === '<' ? '&lt;' : c === '>' ? '&gt;' : c === '"' ? '&quot;' : '&#39;'
  ));
}

// A drop area and its hidden file input: a click opens the chooser, a file
// dragged over it shows `over`, and dropped or chosen files go to `onFiles`.
// The input is cleared after each choice so the same file can be chosen again.
export function bindDropArea(areaId, inputId, onFiles) {
  const area = $(areaId);
  const input = $(inputId);
  area.onclick = () => input.click();
  const over = (e) => { e.preventDefault(); area.classList.add('over'); };
  const leave = (e) => { e.preventDefault(); area.classList.remove('over'); };
  area.addEventListener('dragenter', over);
  area.addEventListener('dragover', over);
  area.addEventListener('dragleave', leave);
  area.addEventListener('drop', (e) => {
    leave(e);
    onFiles(e.dataTransfer ? e.dataTransfer.files : []);
  });
  input.addEventListener('change', () => {
    onFiles(input.files);
    input.value = '';
  });
}
