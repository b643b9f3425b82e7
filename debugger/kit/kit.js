// The page kit: draws a debugger window from its state and sends back what the
// user does. The window lives in the runtime; this page only shows it.
'use strict';
// Run from the page's head, before its body is read: from here on the kit says
// whether the game has ended. A page whose kit never came shows the note it carries.
document.documentElement.classList.add('zk-live');
const startKit = () => {
  const NAME = document.body.dataset.window;
  const TOKEN = document.body.dataset.token;

  // Rules shared with the runtime (debugger/kit_layout.h).
  const TAB_STOP = 4;
  const SPLIT_MIN_LEFT = 4;
  const SPLIT_MIN_RIGHT = 6;
  const SPLIT_BAR = 2;
  const LINE_GAP = 1;
  const LEFT_MARGIN = 4;
  const BALLOON_OFFSET = 20;  // below the pointer
  const FULL_WIDTH_SPACE = 0x3000;
  // A full-width space shows as a light box, so that it can be told from two spaces.
  const FULL_WIDTH_SPACE_MARK = '\u25a1';
  const FULL_WIDTH_SPACE_INK = '#c0c0ff';
  // Cells a wheel's line sideways (or with Shift) scrolls a grid; pixels go as they come.
  const SIDEWAYS_CELLS = 8;
  // A page opened from the index is a window of its own, named after the page: it can
  // be moved and sized. A tab cannot; its grid takes the tab's size.
  const OWN_WINDOW = window.name === 'zk-' + NAME;
  const MIN_WINDOW = 100;

  const cellWidth = (c) => (c < 0x80 || (c >= 0xff61 && c <= 0xff9f) ? 1 : 2);
  const clampSplitLeft = (x, width) =>
    Math.max(Math.min(Math.max(x, SPLIT_MIN_LEFT), width - SPLIT_MIN_RIGHT), SPLIT_MIN_LEFT);
  const clampBorder = (x, low, high) => Math.max(Math.min(x, high), low);

  // Every address carries the token.
  const address = (path, params) => {
    const query = new URLSearchParams(params || {});
    query.set('token', TOKEN);
    return path + '?' + query.toString();
  };
  const apiAddress = (action, params) => address('/api/' + NAME + '/' + action, params);

  let state = null;
  let fontSize = 16;
  let lastMouse = { x: 40, y: 40 };
  const views = new Map();  // pane name -> view
  let layoutKey = '';
  let sizeSent = '';
  let refreshing = null;
  let refreshAgain = false;

  const el = (tag, cls, text) => {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  };

  // "&File" shows F underlined and answers Alt+F; "&&" is a plain "&".
  const accessText = (text) => {
    const span = el('span');
    let key = '';
    for (let i = 0; i < text.length; ++i) {
      if (text[i] === '&' && i + 1 < text.length) {
        ++i;
        if (text[i] !== '&' && !key) {
          key = text[i].toLowerCase();
          span.appendChild(el('u', null, text[i]));
          continue;
        }
      }
      span.appendChild(document.createTextNode(text[i]));
    }
    return { node: span, key };
  };

  // ---- talking to the runtime ----

  // A game busy past the server's wait answers 503 with Retry-After when the post was
  // never run; sending it again keeps a click from being lost.
  const kPostTries = 12;

  async function post(action, params) {
    let reply = { ok: false };
    if (ended) return reply;
    let lost = false;
    try {
      let answer = await fetch(apiAddress(action, params), { method: 'POST' });
      for (let tries = 1; answer.status === 503 && answer.headers.has('Retry-After') &&
           tries < kPostTries; ++tries)
        answer = await fetch(apiAddress(action, params), { method: 'POST' });
      if (saysEnded(answer)) {
        endGame();
        return reply;
      }
      if (answer.ok) reply = await answer.json();
    } catch (e) {
      reply = { ok: false };
      lost = true;
    }
    if (lost && await confirmGone()) return reply;
    if (reply.popup) showPopup(reply.popup, lastMouse.x, lastMouse.y);
    if (typeof reply.copy === 'string' && navigator.clipboard)
      navigator.clipboard.writeText(reply.copy).catch(() => {});
    await refresh();
    return reply;
  }

  // Sends only the newest of a stream of values, one post at a time, so the runtime
  // takes them in order and ends with the last (a moving pointer, typed text).
  function newestOnly(send) {
    let pending = null;
    let busy = false;
    return async (value) => {
      pending = { value };
      if (busy) return;
      busy = true;
      while (pending) {
        const next = pending;
        pending = null;
        await send(next.value);
      }
      busy = false;
    };
  }

  // One fetch at a time; a change meanwhile fetches once more after it.
  function refresh() {
    if (ended) return Promise.resolve();
    if (refreshing) {
      refreshAgain = true;
      return refreshing;
    }
    refreshing = (async () => {
      let lost = false;
      do {
        refreshAgain = false;
        try {
          const answer = await fetch(apiAddress('state'));
          if (saysEnded(answer)) {
            endGame();
            break;
          }
          if (answer.ok) {
            state = await answer.json();
            render();
          }
        } catch (e) {
          lost = true;
        }
      } while (refreshAgain && !lost && !ended);
      refreshing = null;
      if (lost) await confirmGone();
    })();
    return refreshing;
  }

  // ---- a game that has ended ----

  // The pages are served by the game's own process. The game has ended when its
  // server says so, or when nothing reaches it, asked a few times (a full server
  // takes the next connection): the page keeps its last picture, says so and leaves
  // nothing to press. A busy game still answers.
  const kGoneTries = 3;
  const kGoneWaitMs = 100;
  let ended = false;
  let endedAt = 0;  // when the page learned it (ms since the epoch)
  // A page asked for as its game ended comes saying so: there is nothing to ask.
  const cameEnded = document.body.classList.contains('zk-ended');
  // When the page first heard, since its game last answered, that nothing reaches
  // its game or that it has ended (ms since the epoch; 0: not since), and how long
  // its questions since then waited for an answer (ms): the rest of the time to its
  // note is the page's own, its pauses between asking again.
  let lostAt = 0;
  let lostWaitMs = 0;
  let probing = null;

  // Whether an answer says that the game has ended. A stopping server marks every
  // answer (503 with "Zorna-Ended: 1"); a server that refuses this page's own token
  // (403) is not its game's, whose port has gone to another. Any other answer is the
  // game's own: 503 with Retry-After is a game too busy to take the request, 503
  // without it one whose main thread is still at work on it.
  const saysEnded = (answer) =>
    (answer.status === 503 && answer.headers.get('Zorna-Ended') === '1') || answer.status === 403;

  // Asks the runtime again after a request reached nothing; true when the game has ended.
  function confirmGone() {
    if (ended) return Promise.resolve(true);
    if (!probing) {
      probing = (async () => {
        for (let i = 0; i < kGoneTries; ++i) {
          if (i) await new Promise((resolve) => setTimeout(resolve, kGoneWaitMs));
          let answer = null;
          const asked = Date.now();
          // The part of the wait after the page first heard of the end and before its
          // note (another request may have brought either meanwhile).
          const waited = () => {
            if (lostAt)
              lostWaitMs += Math.max(0, (ended ? endedAt : Date.now()) - Math.max(asked, lostAt));
          };
          try {
            answer = await fetch(apiAddress('state'), { cache: 'no-store' });
          } catch (e) {
            waited();
            if (!lostAt) lostAt = Date.now();
            continue;  // nothing answered
          }
          waited();
          if (saysEnded(answer)) break;
          lostAt = 0;
          lostWaitMs = 0;
          return false;
        }
        endGame();
        return true;
      })();
      probing.finally(() => {
        probing = null;
      });
    }
    return probing;
  }

  function endGame() {
    if (ended) return;
    ended = true;
    endedAt = Date.now();
    if (!lostAt) lostAt = endedAt;
    if (events) events.close();
    closePopup();
    clearTimeout(sizeTimer);
    document.body.classList.add('zk-ended');
    document.title = endedNote.textContent + ' - ' + document.title;
    for (const control of document.querySelectorAll('button, input, select, textarea'))
      control.disabled = true;
  }

  // ---- frame ----

  const frame = el('div', 'zk-frame');
  const menubar = el('div', 'zk-menubar');
  const toolbar = el('div', 'zk-toolbar');
  const main = el('div', 'zk-main');
  const statusbar = el('div', 'zk-status');
  // The page carries the words for a game that has ended: by then nothing can be asked.
  const endedNote = document.querySelector('.zk-ended-note') || el('div', 'zk-ended-note');
  frame.append(menubar, endedNote, toolbar, main, statusbar);
  document.body.appendChild(frame);
  let accessKeys = new Map();  // key -> action

  function menuItemNode(item) {
    const { node, key } = accessText(item.text || '');
    if (item.checked) node.prepend('\u2713 ');
    return { node, key };
  }

  // Each part is drawn again only when its state changed: a redrawn bar would lose
  // the mouse's hover and any click under way.
  const drawnParts = new Map();
  function changed(part, value) {
    const key = JSON.stringify(value === undefined ? null : value);
    if (drawnParts.get(part) === key) return false;
    drawnParts.set(part, key);
    return true;
  }

  function renderMenu() {
    if (!changed('menu', [state.menus, state.menu])) return;
    menubar.replaceChildren();
    accessKeys = new Map();
    const groups = Array.isArray(state.menus) ? state.menus : null;
    if (groups) {
      for (const group of groups) {
        const button = el('button', 'zk-menu');
        const { node, key } = accessText(group.text || '');
        button.appendChild(node);
        const open = () => {
          const box = button.getBoundingClientRect();
          button.classList.add('zk-open');
          showPopup({ items: group.items || [] }, box.left, box.bottom, () =>
            button.classList.remove('zk-open'));
        };
        button.addEventListener('click', open);
        if (key) accessKeys.set(key, open);
        menubar.appendChild(button);
      }
    } else {
      for (const item of state.menu || []) {
        const button = el('button', 'zk-menu');
        const { node, key } = menuItemNode(item);
        button.appendChild(node);
        if (item.enabled === false) button.classList.add('zk-disabled');
        const run = () => {
          if (item.enabled !== false) post('command', { id: item.id });
        };
        button.addEventListener('click', run);
        if (key) accessKeys.set(key, run);
        menubar.appendChild(button);
      }
    }
    const close = el('button', 'zk-menu zk-close', '\u00d7');
    close.title = 'Close';
    close.addEventListener('click', () => post('close'));
    menubar.appendChild(close);
  }

  function renderToolbar() {
    if (!changed('toolbar', state.toolbar)) return;
    toolbar.replaceChildren();
    for (const tool of state.toolbar || []) {
      if (tool.text === '-') {
        toolbar.appendChild(el('span', null, '\u2502'));
        continue;
      }
      const button = el('button', 'zk-tool');
      if (tool.image) {
        const img = el('img');
        img.src = apiAddress('image', { which: tool.image });
        img.alt = tool.text || '';
        button.appendChild(img);
      } else {
        button.textContent = tool.text || '';
      }
      if (tool.tip) button.title = tool.tip;
      if (tool.checked) button.classList.add('zk-checked');
      if (tool.enabled === false) button.classList.add('zk-disabled');
      else button.addEventListener('click', () => post('command', { id: tool.id }));
      toolbar.appendChild(button);
    }
  }

  function renderStatus() {
    if (!changed('status', state.status)) return;
    statusbar.replaceChildren();
    for (const text of state.status || []) statusbar.appendChild(el('span', null, String(text)));
  }

  // ---- popups ----

  let popup = null;
  let popupClosed = null;
  function closePopup() {
    if (!popup) return;
    popup.remove();
    popup = null;
    if (popupClosed) popupClosed();
    popupClosed = null;
  }

  function showPopup(menu, x, y, onClose) {
    closePopup();
    popup = el('div', 'zk-popup');
    popupClosed = onClose || null;
    const keys = new Map();
    for (const item of menu.items || []) {
      if (item.text === '-' || item.separator) {
        popup.appendChild(el('div', 'zk-sep'));
        continue;
      }
      const row = el('div');
      const { node, key } = accessText(item.text || '');
      row.appendChild(node);
      if (item.checked) row.classList.add('zk-checked');
      if (item.enabled === false) {
        row.classList.add('zk-disabled');
      } else {
        const run = () => {
          closePopup();
          post('command', { id: item.id });
        };
        row.addEventListener('click', run);
        if (key) keys.set(key, run);
      }
      popup.appendChild(row);
    }
    popup.keys = keys;
    popup.style.left = x + 'px';
    popup.style.top = y + 'px';
    document.body.appendChild(popup);
    const box = popup.getBoundingClientRect();
    if (box.right > innerWidth) popup.style.left = Math.max(0, innerWidth - box.width) + 'px';
    if (box.bottom > innerHeight) popup.style.top = Math.max(0, innerHeight - box.height) + 'px';
  }

  document.addEventListener('mousedown', (e) => {
    if (popup && !popup.contains(e.target)) closePopup();
  }, true);

  document.addEventListener('keydown', (e) => {
    if (dialogNode || ended) return;
    const key = (e.key || '').toLowerCase();
    if (popup) {
      if (e.key === 'Escape') closePopup();
      else if (popup.keys.has(key)) popup.keys.get(key)();
      e.preventDefault();
      return;
    }
    if (e.altKey && accessKeys.has(key)) {
      e.preventDefault();
      accessKeys.get(key)();
    }
  });

  // ---- splits ----

  // A split of two cells. "lr" without "min" keeps the left side >= 4 px and the
  // right >= 6 px beside a 2 px bar; a split with "min" is a grid border (8 px) that
  // keeps both cells at least their minimum, and with "rows" at least that many rows
  // of each list in them besides. A window too small for both minimums gives each
  // cell a share of the room in proportion to its minimum. The place the layout or a
  // drag chose stays the one wanted: a window that shrank and grows again gives each
  // cell its size back.
  function makeSplit(layout, build) {
    const horizontal = layout.split !== 'tb';
    const dimension = horizontal ? 'width' : 'height';
    const node = el('div', 'zk-split ' + (horizontal ? 'zk-lr' : 'zk-tb'));
    const first = el('div', 'zk-cell');
    const bar = el('div', 'zk-bar');
    const second = el('div', 'zk-cell zk-rest');
    const grid = Array.isArray(layout.min);
    const border = grid ? (layout.border || 8) : SPLIT_BAR;
    const rows = grid && layout.rows > 0 ? layout.rows : 0;
    const floor = (i) => (grid && Number.isFinite(layout.min[i]) ? Math.max(0, layout.min[i]) : 0);
    if (grid) bar.classList.add('zk-border');
    node.append(first, bar, second);
    // Outer splits first: each is placed before those inside it.
    const entry = { node, first, bar };
    splitList.push(entry);
    first.appendChild(build(layout.a));
    second.appendChild(build(layout.b));
    let wanted = Number.isFinite(layout.at) ? layout.at : 160;
    let at = wanted;
    let barSize = border;
    const minimums = (r) => [0, 1].map((i) =>
      Math.max(floor(i), contentMinimum([first, second][i].firstChild, horizontal, r)));
    const roomFor = (total) => Math.max(0, total - Math.min(border, total));
    const fits = (total) => {
      const [low, high] = minimums(rows);
      return low + high <= roomFor(total);
    };
    // The first cell's size for a drag to x (or the wanted place), in `total` pixels.
    const fit = (x, total) => {
      const room = roomFor(total);
      if (!grid) return Math.min(clampSplitLeft(x, total), room);
      const [low, high] = minimums(rows);
      if (low + high <= room) return clampBorder(x, low, room - high);
      return low + high > 0 ? Math.floor(room * low / (low + high)) : Math.floor(room / 2);
    };
    const total = () => Math.max(0, node.getBoundingClientRect()[dimension] || 0);
    const place = () => {
      const size = total();
      const placed = fit(wanted, size);
      const thickness = Math.min(border, size);
      if (placed === at && thickness === barSize && first.style[dimension]) return;
      at = placed;
      barSize = thickness;
      first.style[dimension] = at + 'px';
      bar.style[dimension] = barSize + 'px';
      resized();
    };
    first.style[dimension] = at + 'px';
    bar.style[dimension] = border + 'px';
    let dragging = false;
    let wantedBefore = wanted;
    bar.addEventListener('pointerdown', (e) => {
      dragging = true;
      wantedBefore = wanted;
      bar.setPointerCapture(e.pointerId);
      e.preventDefault();
    });
    const follow = (e) => {
      const box = node.getBoundingClientRect();
      // Shares leave a border nowhere to go: the place wanted waits for room.
      if (grid && !fits(total())) return;
      wanted = fit(horizontal ? e.clientX - box.left : e.clientY - box.top, total());
      place();
    };
    bar.addEventListener('pointermove', (e) => {
      if (dragging) follow(e);
    });
    bar.addEventListener('pointerup', (e) => {
      if (!dragging) return;
      dragging = false;
      bar.releasePointerCapture(e.pointerId);
      follow(e);
      // A split that keeps its place hears where the drag left it: x = the first cell's size.
      if (layout.report && layout.name && wanted !== wantedBefore)
        post('input', { pane: layout.name, kind: 'select', x: Math.round(at) });
    });
    new ResizeObserver(place).observe(node);
    // What the cells need, seen from a split around this one.
    node.zkMinimum = (across, outerRows) => {
      const inner = rows || outerRows;
      if (across !== horizontal)
        return Math.max(contentMinimum(first.firstChild, across, inner),
          contentMinimum(second.firstChild, across, inner));
      const [low, high] = minimums(inner);
      return low + border + high;
    };
    Object.assign(entry, { place, size: () => at });
    if (layout.name) splits.set(layout.name, entry);
    return node;
  }
  const splits = new Map();
  const splitList = [];

  // The pixels along a split's direction below which a cell's content is of no use:
  // for a list, its header, `rows` rows and its sideways bar; for a split, what its
  // own cells need.
  function contentMinimum(node, horizontal, rows) {
    return node && node.zkMinimum ? node.zkMinimum(horizontal, rows) : 0;
  }

  // Places every split again: the lists' headers and bars take their room once drawn.
  function placeSplits() {
    for (const split of splitList) split.place();
  }

  // ---- tree icons ----

  // 16 x 16 pictures a tree row's `icon` indexes, in the trees' order: struct,
  // two spares, constructor, destructor, folder, function or method, message
  // function, two spares. One letter a pixel; '.' is clear.
  const ICON_INKS = {
    k: '#000000', w: '#ffffff', y: '#f0c040', o: '#e08020', b: '#3060c0', c: '#80c0f0',
    g: '#30a040', r: '#c03030', p: '#8040b0', l: '#c0a0e0',
  };
  const STRUCT_ICON = [
    '................', '..kkkkkkkkkkkk..', '..kccccccccccbk.', '..kcbbbbbbbbbbk.',
    '..kcbwwwwwwwbbk.', '..kcbwbbbbbbbbk.', '..kcbwbbbbbbbbk.', '..kcbwwwwwwbbbk.',
    '..kcbbbbbbbwbbk.', '..kcbbbbbbbwbbk.', '..kcbwwwwwwwbbk.', '..kcbbbbbbbbbbk.',
    '..kbbbbbbbbbbbk.', '..kkkkkkkkkkkkk.', '................', '................',
  ];
  const DIAMOND = (ink) => [
    '................', '.......kk.......', '......k' + ink + ink + 'k......',
    '.....k' + ink.repeat(4) + 'k.....', '....k' + ink.repeat(6) + 'k....',
    '...k' + ink.repeat(8) + 'k...', '..k' + ink.repeat(10) + 'k..',
    '.k' + ink.repeat(12) + 'k.', '.k' + ink.repeat(12) + 'k.',
    '..k' + ink.repeat(10) + 'k..', '...k' + ink.repeat(8) + 'k...',
    '....k' + ink.repeat(6) + 'k....', '.....k' + ink.repeat(4) + 'k.....',
    '......k' + ink + ink + 'k......', '.......kk.......', '................',
  ];
  const FOLDER_ICON = [
    '................', '................', '.kkkkk..........', 'kyyyyyk.........',
    'kyyyyyykkkkkkkk.', 'kyyyyyyyyyyyyyk.', 'kyokkkkkkkkkkkkk', 'kyokyyyyyyyyyyyk',
    'kyokyyyyyyyyyyk.', 'kokyyyyyyyyyyyk.', 'kokyyyyyyyyyyk..', 'kkyyyyyyyyyyyk..',
    'kkkkkkkkkkkkkk..', '................', '................', '................',
  ];
  const CUBE = (face, side) => [
    '................', '......kkkk......', '....kk' + side.repeat(4) + 'kk....',
    '..kk' + side.repeat(8) + 'kk..', '.k' + side.repeat(12) + 'k.',
    '.kk' + side.repeat(10) + 'kk.', '.k' + face + 'kk' + side.repeat(6) + 'kk' + face + 'k.',
    '.k' + face.repeat(3) + 'kk' + side.repeat(2) + 'kk' + face.repeat(3) + 'k.',
    '.k' + face.repeat(5) + 'kk' + face.repeat(5) + 'k.',
    '.k' + face.repeat(6) + 'k' + face.repeat(5) + 'k.',
    '.k' + face.repeat(6) + 'k' + face.repeat(5) + 'k.',
    '..kk' + face.repeat(4) + 'k' + face.repeat(3) + 'kk..',
    '....kk' + face.repeat(2) + 'k' + face + 'kk....', '......kkkk......',
    '................', '................',
  ];
  const ICON_PICTURES = [
    STRUCT_ICON, STRUCT_ICON, STRUCT_ICON, DIAMOND('g'), DIAMOND('r'), FOLDER_ICON,
    CUBE('p', 'l'), CUBE('o', 'y'), CUBE('b', 'c'), CUBE('g', 'w'),
  ];
  const iconCanvases = new Map();

  function iconCanvas(index) {
    const picture = ICON_PICTURES[index];
    if (!picture) return null;
    if (!iconCanvases.has(index)) {
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 16;
      const g = canvas.getContext('2d');
      picture.forEach((line, y) => {
        for (let x = 0; x < 16; ++x) {
          const ink = ICON_INKS[line[x]];
          if (!ink) continue;
          g.fillStyle = ink;
          g.fillRect(x, y, 1, 1);
        }
      });
      iconCanvases.set(index, canvas);
    }
    return iconCanvases.get(index);
  }

  // ---- panes ----

  // The window's colours, and a pane's own "colours" over them. A selection ink of
  // null keeps each row's own ink: on a light selection a greyed row stays greyed.
  function paneColours(pane) {
    const c = Object.assign({}, state.colours, pane && pane.colours);
    return {
      fg: c.fg || '#000000', bg: c.bg || '#ffffff',
      selFg: c.selFg === null ? null : c.selFg || '#ffffff', selBg: c.selBg || '#000080',
    };
  }

  // The cells a row's text takes: one per half-width character, two per full-width
  // one, tabs to the next stop. Each cell knows its colour run.
  function layoutRow(row, colours) {
    const text = typeof row === 'string' ? row : String(row.text || '');
    const runs = typeof row === 'object' && Array.isArray(row.runs) ? row.runs : [];
    const prefix = typeof row === 'object' ? treePrefix(row) : '';
    const cells = [];
    let column = 0;
    for (const ch of prefix) {
      cells.push({ ch, col: column, width: cellWidth(ch.codePointAt(0)), fg: '#808080', bg: null });
      column += cellWidth(ch.codePointAt(0));
    }
    // A tree row's icon takes one full-width cell after its box.
    if (prefix && typeof row.icon === 'number' && ICON_PICTURES[row.icon]) {
      cells.push({ ch: '', icon: row.icon, col: column, width: 2, fg: null, bg: null });
      column += 2;
    }
    let run = 0;
    let left = runs.length ? runs[0].n : Infinity;
    const rowFg = (typeof row === 'object' && row.fg) || colours.fg;
    for (const ch of text) {
      while (left <= 0 && run + 1 < runs.length) left = runs[++run].n;
      const fg = (left !== Infinity && left > 0 && runs[run].fg) || rowFg;
      const bg = (left !== Infinity && left > 0 && runs[run].bg) || null;
      --left;
      const code = ch.codePointAt(0);
      if (ch === '\t') {
        column = (Math.floor(column / TAB_STOP) + 1) * TAB_STOP;
        continue;
      }
      const width = cellWidth(code);
      if (code === FULL_WIDTH_SPACE) {
        cells.push({ ch: FULL_WIDTH_SPACE_MARK, col: column, width, fg: FULL_WIDTH_SPACE_INK, bg });
      } else {
        cells.push({ ch, col: column, width, fg, bg });
      }
      column += width;
    }
    return cells;
  }

  // A tree row: indented by its depth, with a box for a branch.
  function treePrefix(row) {
    if (typeof row.depth !== 'number') return '';
    const mark = row.open === true ? '\uff0d' : row.open === false ? '\uff0b' : '  ';
    return '  '.repeat(Math.max(0, row.depth)) + mark;
  }

  class GridView {
    constructor(name) {
      this.name = name;
      this.node = el('div', 'zk-pane');
      this.head = el('div', 'zk-head');
      this.canvas = el('canvas');
      this.canvas.tabIndex = 0;
      // Below the rows, a bar scrolls them sideways when they are wider than the pane.
      this.hbar = el('div', 'zk-hbar');
      this.hbarSpan = el('div');
      this.hbar.appendChild(this.hbarSpan);
      this.hbar.style.display = 'none';
      this.node.append(this.head, this.canvas, this.hbar);
      this.scrollX = 0;  // pixels of the rows scrolled out at the left
      // The widest row seen, in cells: the bar stays while narrower rows pass, so the
      // rows it takes away never bring it back and forth.
      this.widest = 0;
      this.widestOf = '';
      this.widestCount = 0;
      this.drawn = [];  // the cells of each drawn row, for the page's own checks
      this.rowsShown = 0;
      this.pane = null;
      this.wire();
      // Its header, `rows` rows and the sideways bar, for the split around it.
      this.node.zkMinimum = (horizontal, rows) => (horizontal || !rows ? 0
        : this.head.offsetHeight + this.hbar.offsetHeight + rows * (fontSize + LINE_GAP));
    }

    // Scrolls the rows and the header sideways, within the rows' width.
    scrollTo(x) {
      const most = Math.max(0, this.hbar.scrollWidth - this.hbar.clientWidth);
      const to = Math.max(0, Math.min(Math.round(x), most));
      this.hbar.scrollLeft = to;
      if (to === this.scrollX) return;
      this.scrollX = to;
      this.head.scrollLeft = to;
      this.draw();
    }

    // Pixels the rows and the header need: the widest row drawn, the pane's own
    // width in cells when it tells it, and the header.
    contentWidth(rows, half) {
      // Forgotten when the pane names its width anew or loses rows.
      const count = typeof this.pane.count === 'number' ? this.pane.count : rows.length;
      const of = String(this.pane.width);
      if (of !== this.widestOf || count < this.widestCount) this.widest = 0;
      this.widestOf = of;
      this.widestCount = count;
      let cells = Math.max(this.widest, typeof this.pane.width === 'number' ? this.pane.width : 0);
      for (const row of rows) {
        const last = row[row.length - 1];
        if (last) cells = Math.max(cells, last.col + last.width);
      }
      this.widest = cells;
      return Math.max(2 * LEFT_MARGIN + cells * half, this.headWidth());
    }

    headWidth() {
      return [...this.head.children].filter((c) => c !== this.headPad)
        .reduce((sum, c) => sum + c.offsetWidth, 0);
    }

    // Shows the bar when the rows are wider than the pane; true when it came or went.
    fitSideways(width) {
      const wanted = width > this.canvas.clientWidth + 1;
      const shown = this.hbar.style.display !== 'none';
      this.hbarSpan.style.width = Math.ceil(width) + 'px';
      if (wanted !== shown) this.hbar.style.display = wanted ? '' : 'none';
      const most = wanted ? Math.max(0, Math.ceil(width) - this.canvas.clientWidth) : 0;
      if (this.scrollX > most) this.scrollX = most;
      // The header scrolls as far as the rows: a pad after its captions.
      if (!this.headPad) this.headPad = el('span', 'zk-head-pad');
      if (this.head.children.length && this.head.lastChild !== this.headPad)
        this.head.appendChild(this.headPad);
      this.headPad.style.width = Math.max(0, Math.ceil(width) - this.headWidth()) + 'px';
      if (this.hbar.scrollLeft !== this.scrollX) this.hbar.scrollLeft = this.scrollX;
      this.head.scrollLeft = this.scrollX;
      return wanted !== shown;
    }

    cell(e) {
      const box = this.canvas.getBoundingClientRect();
      // Grid pixels: from the first cell's corner, the sideways scroll included.
      const x = e.clientX - box.left - LEFT_MARGIN + this.scrollX;
      const y = e.clientY - box.top;
      return {
        x, y,
        row: Math.floor(y / (fontSize + LINE_GAP)) + (this.pane ? this.pane.first || 0 : 0),
        col: Math.floor(x / (fontSize / 2)),
      };
    }

    wire() {
      const c = this.canvas;
      let down = null;
      const sideways = (e) => {
        const dx = e.shiftKey ? e.deltaX || e.deltaY : e.deltaX;
        if (Math.abs(dx) <= Math.abs(e.shiftKey ? 0 : e.deltaY)) return false;
        const unit = e.deltaMode === 1 ? SIDEWAYS_CELLS * (fontSize / 2)
          : e.deltaMode === 2 ? this.canvas.clientWidth : 1;
        this.scrollTo(this.scrollX + dx * unit);
        return true;
      };
      c.addEventListener('wheel', (e) => {
        e.preventDefault();
        if (sideways(e)) return;
        const notches = Math.sign(e.deltaY);
        if (notches) this.input('wheel', { row: notches });
      }, { passive: false });
      this.hbar.addEventListener('scroll', () => {
        if (this.hbar.scrollLeft !== this.scrollX) this.scrollTo(this.hbar.scrollLeft);
      });
      c.addEventListener('mousedown', (e) => {
        lastMouse = { x: e.clientX, y: e.clientY };
        if (e.button === 0) down = this.cell(e);
      });
      c.addEventListener('mouseup', (e) => {
        if (e.button !== 0 || !down) return;
        const up = this.cell(e);
        const start = down;
        down = null;
        if (Math.abs(up.x - start.x) > fontSize / 2 || Math.abs(up.y - start.y) > fontSize) {
          this.input('select', {
            x: Math.round(start.x), y: Math.round(start.y), x2: Math.round(up.x), y2: Math.round(up.y),
          });
        } else {
          this.input('click', { row: up.row, col: up.col });
        }
      });
      c.addEventListener('dblclick', (e) => {
        const at = this.cell(e);
        this.input('dblclick', { row: at.row, col: at.col });
      });
      c.addEventListener('contextmenu', (e) => {
        e.preventDefault();
        lastMouse = { x: e.clientX, y: e.clientY };
        const at = this.cell(e);
        this.input('rclick', { row: at.row, col: at.col });
      });
      let hovered = '';
      c.addEventListener('mousemove', (e) => {
        if (!this.pane || !this.pane.hover) return;
        const at = this.cell(e);
        this.pointer = { x: at.x - this.scrollX + LEFT_MARGIN, y: at.y };
        const key = at.row + ',' + at.col;
        if (key === hovered) return;
        hovered = key;
        this.input('hover', { row: at.row, col: at.col });
      });
      // Leaving the pane is a move off every cell.
      c.addEventListener('mouseleave', () => {
        if (!this.pane || !this.pane.hover || hovered === '') return;
        hovered = '';
        this.input('hover', { row: -1, col: -1 });
      });
      c.addEventListener('keydown', (e) => {
        if (e.altKey || e.key === 'Tab') return;
        e.preventDefault();
        const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
          (e.metaKey ? 8 : 0);
        this.input('key', { row: 0, col: e.keyCode, mods });
      });
    }

    input(kind, params) {
      return post('input', Object.assign({ pane: this.name, kind }, params));
    }

    gridRows() {
      return Math.max(1, Math.floor(this.canvas.clientHeight / (fontSize + LINE_GAP)));
    }

    gridCols() {
      return Math.max(1, Math.floor((this.canvas.clientWidth - LEFT_MARGIN) / (fontSize / 2)));
    }

    update(pane) {
      this.pane = pane;
      if (pane.header) this.renderCaptions(pane.header);
      else this.renderHead(pane.columns);
      this.draw();
    }

    // Captions {"text","cells","highlighted","hidden"}: a click is the input click at row -1,
    // column = the caption's index.
    renderCaptions(header) {
      const key = 'captions:' + JSON.stringify(header);
      if (key === this.headKey) return;
      this.headKey = key;
      this.head.replaceChildren();
      this.head.classList.add('zk-captions');
      header.forEach((caption, i) => {
        // A hidden caption keeps its index: the runtime counts every caption.
        if (caption.hidden) return;
        const cell = el('div', caption.highlighted ? 'zk-highlighted' : null, caption.text || '');
        cell.style.width = (caption.cells || 8) * (fontSize / 2) + 'px';
        cell.addEventListener('click', () => this.input('click', { row: -1, col: i }));
        this.head.appendChild(cell);
      });
      this.head.scrollLeft = this.scrollX;
    }

    // Sortable headers: a click sends the column's command.
    renderHead(columns) {
      const key = JSON.stringify(columns || null);
      if (key === this.headKey) return;
      this.headKey = key;
      this.head.replaceChildren();
      for (const column of columns || []) {
        const mark = column.sort > 0 ? ' \u25b2' : column.sort < 0 ? ' \u25bc' : '';
        const cell = el('div', null, (column.text || '') + mark);
        cell.style.width = (column.cells || 8) * (fontSize / 2) + 'px';
        if (column.command) cell.addEventListener('click', () => post('command', { id: column.command }));
        this.head.appendChild(cell);
      }
      this.head.scrollLeft = this.scrollX;
    }

    draw() {
      const c = this.canvas;
      const ratio = window.devicePixelRatio || 1;
      const pane = this.pane;
      const colours = paneColours(pane);
      const half = fontSize / 2;
      const rows = pane && Array.isArray(pane.rows) ? pane.rows : [];
      const laid = rows.map((row) => layoutRow(row, colours));
      // The bar takes height from the rows: the grid's size goes to the runtime again.
      if (pane && this.fitSideways(this.contentWidth(laid, half))) resized();
      const width = c.clientWidth;
      const height = c.clientHeight;
      if (c.width !== Math.round(width * ratio) || c.height !== Math.round(height * ratio)) {
        c.width = Math.round(width * ratio);
        c.height = Math.round(height * ratio);
      }
      const g = c.getContext('2d');
      g.setTransform(ratio, 0, 0, ratio, 0, 0);
      g.imageSmoothingEnabled = false;
      g.fillStyle = colours.bg;
      g.fillRect(0, 0, width, height);
      this.drawn = [];
      if (!pane) return;
      const lineHeight = fontSize + LINE_GAP;
      const left = LEFT_MARGIN - this.scrollX;
      const shown = Math.min(rows.length, this.gridRows());
      this.rowsShown = shown;
      g.font = fontSize + 'px ZornaGothic, monospace';
      g.textBaseline = 'top';
      for (let i = 0; i < shown; ++i) {
        const row = rows[i];
        const y = i * lineHeight;
        // A marked row keeps its own colour over the selection, and so does the row
        // under the pointer ("hover"), unless it is marked.
        const marked = typeof row === 'object' && row.marked === true;
        const hovered = !marked && typeof row === 'object' && row.hover === true;
        const selected = !marked && !hovered && (pane.first || 0) + i === pane.selected;
        const cells = laid[i];
        this.drawn.push(cells);
        const rowBg = selected ? colours.selBg : (typeof row === 'object' && row.bg) || null;
        if (rowBg) {
          g.fillStyle = rowBg;
          g.fillRect(0, y, width, lineHeight);
        }
        for (const cell of cells) {
          const x = left + cell.col * half;
          if (x + cell.width * half < 0 || x > width) continue;
          if (cell.bg && !selected) {
            g.fillStyle = cell.bg;
            g.fillRect(x, y, cell.width * half, lineHeight);
          }
          if (typeof cell.icon === 'number') {
            const size = Math.min(fontSize, 16);
            g.imageSmoothingEnabled = false;
            g.drawImage(iconCanvas(cell.icon), x + (fontSize - size) / 2, y + (lineHeight - size) / 2,
              size, size);
            continue;
          }
          g.fillStyle = selected && colours.selFg !== null ? colours.selFg : cell.fg;
          g.fillText(cell.ch, x, y, cell.width * half);
        }
        drawRowLine(g, row, cells, y, half, left);
      }
      this.drawOverlay(g, width, lineHeight, half, left);
      this.drawBalloon();
    }

    // A pane's one-pixel marks: "rule" (a row) is a line across the pane at the
    // row's foot, "underlines" ([row, column, end column]) red lines under cells.
    drawOverlay(g, width, lineHeight, half, left) {
      const pane = this.pane;
      const first = pane.first || 0;
      if (typeof pane.rule === 'number' && pane.rule >= 0) {
        g.fillStyle = '#000000';
        g.fillRect(0, fontSize + lineHeight * (pane.rule - first) - 1, width, 1);
      }
      g.fillStyle = '#ff0000';
      for (const [row, col, end] of Array.isArray(pane.underlines) ? pane.underlines : []) {
        g.fillRect(left + col * half, lineHeight * (row - first) + fontSize,
          Math.max(0, end - col) * half, 1);
      }
    }

    // The state's balloon {pane, text, bg} below the pointer, kept inside the pane.
    drawBalloon() {
      const balloon = state && state.balloon;
      const mine = balloon && balloon.pane === this.name && this.pointer;
      if (!mine) {
        if (this.balloon) this.balloon.remove();
        this.balloon = null;
        return;
      }
      if (!this.balloon) {
        this.balloon = el('div', 'zk-balloon');
        this.node.style.position = 'relative';
        this.node.appendChild(this.balloon);
      }
      const b = this.balloon;
      b.textContent = String(balloon.text || '').replace(/\n$/, '');
      b.style.background = balloon.bg || '#ffffe0';
      const left = this.canvas.offsetLeft;
      const top = this.canvas.offsetTop;
      const right = left + this.canvas.clientWidth;
      const bottom = top + this.canvas.clientHeight;
      let x = left + this.pointer.x;
      let y = top + this.pointer.y + BALLOON_OFFSET;
      if (x + b.offsetWidth > right) x = Math.max(left, right - b.offsetWidth);
      if (y + b.offsetHeight > bottom) y = Math.max(top, bottom - b.offsetHeight);
      b.style.left = x + 'px';
      b.style.top = y + 'px';
    }
  }

  class TabView {
    constructor(name) {
      this.name = name;
      this.node = el('div', 'zk-tabs');
      this.tabs = [];
      this.selected = -1;
    }

    update(pane) {
      const names = (pane.rows || []).map((r) => (typeof r === 'string' ? r : String(r.text || '')));
      // A lone tab is the selected one.
      const count = names.length;
      let selected = typeof pane.tab === 'number' ? pane.tab : pane.selected;
      if (count === 1) selected = 0;
      if (!(selected >= 0 && selected < count)) selected = -1;
      this.selected = selected;
      const key = JSON.stringify([names, selected]);
      if (key === this.key) return;
      this.key = key;
      this.node.replaceChildren();
      this.tabs = names.map((text, i) => {
        const tab = el('div', 'zk-tab', text);
        if (i === selected) tab.classList.add('zk-selected');
        tab.addEventListener('mouseenter', () => tab.classList.add('zk-hover'));
        tab.addEventListener('mouseleave', () => tab.classList.remove('zk-hover'));
        tab.addEventListener('mouseup', () => post('input', { pane: this.name, kind: 'click', row: 0, col: i }));
        this.node.appendChild(tab);
        return tab;
      });
    }
  }

  // A picture pane. Its rows show as lines in a grey strip above the picture. With
  // "hover" it sends the pointer as the input hover (x, y in picture pixels; row -1
  // when it leaves the picture), with "wheel" the wheel's notches as the input wheel
  // (row; negative: towards the top), as a text pane does. With "fit" it sends the
  // size of its picture area as the input select (x = width, y = height), so that the
  // runtime draws a picture that fits.
  class ImageView {
    constructor(name) {
      this.name = name;
      this.node = el('div', 'zk-image');
      this.lines = el('div', 'zk-image-lines');
      this.scroller = el('div', 'zk-image-picture');
      this.img = el('img');
      this.img.draggable = false;
      this.scroller.appendChild(this.img);
      this.node.append(this.lines, this.scroller);
      this.key = '';
      this.linesKey = '';
      this.zoom = 1;
      this.pane = null;
      this.hovered = '';
      // A pointer that moved while the picture reloaded, read out once it has loaded.
      this.movedWhileLoading = null;
      this.img.addEventListener('load', () => {
        this.scale();
        const moved = this.movedWhileLoading;
        this.movedWhileLoading = null;
        if (moved) this.pointAt(moved);
      });
      this.wire();
      this.sizeSent = '';
      new ResizeObserver(() => this.sendFit()).observe(this.scroller);
    }

    sendFit() {
      if (!this.pane || !this.pane.fit) return;
      const w = this.scroller.clientWidth;
      const h = this.scroller.clientHeight;
      const key = w + 'x' + h;
      if (w <= 0 || h <= 0 || key === this.sizeSent) return;
      this.sizeSent = key;
      post('input', { pane: this.name, kind: 'select', x: w, y: h });
    }

    // The picture pixel under the pointer, whatever the page's enlargement.
    pixel(e) {
      const box = this.img.getBoundingClientRect();
      if (!(box.width > 0 && box.height > 0)) return null;
      const x = Math.floor((e.clientX - box.left) * this.img.naturalWidth / box.width);
      const y = Math.floor((e.clientY - box.top) * this.img.naturalHeight / box.height);
      if (x < 0 || y < 0 || x >= this.img.naturalWidth || y >= this.img.naturalHeight) return null;
      return { x, y };
    }

    wire() {
      this.img.addEventListener('mousemove', (e) => {
        if (!this.pane || !this.pane.hover) return;
        // A picture between two loads has no size yet: the pointer has not left it,
        // and where it rests is read out when the picture is back.
        if (!this.img.naturalWidth) {
          this.movedWhileLoading = { clientX: e.clientX, clientY: e.clientY };
          return;
        }
        this.movedWhileLoading = null;
        this.pointAt(e);
      });
      this.img.addEventListener('mouseleave', () => {
        this.movedWhileLoading = null;
        if (this.pane && this.pane.hover) this.hover({ kind: 'hover', row: -1, col: -1 });
      });
      this.node.addEventListener('wheel', (e) => {
        if (!this.pane || !this.pane.wheel) return;
        e.preventDefault();
        const notches = Math.sign(e.deltaY);
        if (notches) post('input', { pane: this.name, kind: 'wheel', row: notches });
      }, { passive: false });
    }

    pointAt(e) {
      if (!this.pane || !this.pane.hover) return;
      const at = this.pixel(e);
      if (at) this.hover({ kind: 'hover', x: at.x, y: at.y });
      else this.hover({ kind: 'hover', row: -1, col: -1 });
    }

    // A moving pointer sends only its newest pixel.
    hover(event) {
      const key = JSON.stringify(event);
      if (key === this.hovered) return;
      this.hovered = key;
      if (!this.sendHover)
        this.sendHover = newestOnly((e) => post('input', Object.assign({ pane: this.name }, e)));
      this.sendHover(event);
    }

    // Enlarged by whole pixels, each a sharp square.
    scale() {
      this.img.style.width = this.img.naturalWidth * this.zoom + 'px';
    }

    update(pane) {
      this.pane = pane;
      const rows = (Array.isArray(pane.rows) ? pane.rows : [])
        .map((r) => (typeof r === 'string' ? r : String(r.text || '')));
      const linesKey = JSON.stringify(rows);
      if (linesKey !== this.linesKey) {
        this.linesKey = linesKey;
        this.lines.replaceChildren(...rows.map((text) => el('div', null, text || '\u00a0')));
        this.lines.style.display = rows.length ? '' : 'none';
      }
      this.sendFit();
      // A picture that fits its pane shows centred on the pane's colour.
      this.scroller.classList.toggle('zk-centre', pane.centre === true);
      this.scroller.style.background = typeof pane.bg === 'string' ? pane.bg : '';
      const key = pane.image + '/' + (pane.version || 0);
      this.zoom = Math.max(1, Math.floor(pane.zoom || 1));
      if (this.img.complete) this.scale();
      if (key === this.key) return;
      this.key = key;
      this.img.src = apiAddress('image', { which: pane.image, v: pane.version || 0 });
    }
  }

  // ---- check boxes, edit fields and row lines ----

  // A row of check boxes: the pane's rows are their texts, "checks" their marks; a
  // click sends the box's index as its column.
  class ChecksView {
    constructor(name) {
      this.name = name;
      this.node = el('div', 'zk-checks');
      this.key = '';
    }

    update(pane) {
      const names = (pane.rows || []).map((r) => (typeof r === 'string' ? r : String(r.text || '')));
      const key = JSON.stringify([names, pane.checks]);
      if (key === this.key) return;
      this.key = key;
      this.node.replaceChildren();
      names.forEach((text, i) => {
        const label = el('label', 'zk-check');
        const box = el('input');
        box.type = 'checkbox';
        box.checked = !!pane.checks[i];
        box.addEventListener('click', (e) => {
          e.preventDefault();
          post('input', { pane: this.name, kind: 'click', row: 0, col: i });
        });
        label.append(box, accessText(text).node);
        this.node.appendChild(label);
      });
    }
  }

  // A one-line edit field: "edit" is its text; every change sends the whole text.
  class EditView {
    constructor(name) {
      this.name = name;
      this.node = el('div', 'zk-edit');
      this.input = el('input');
      this.input.type = 'text';
      this.node.appendChild(this.input);
      const sendText = newestOnly((text) => post('input', { pane: this.name, kind: 'text', text }));
      this.input.addEventListener('input', () => sendText(this.input.value));
    }

    update(pane) {
      // The user's typing wins over an older answer.
      if (document.activeElement !== this.input) this.input.value = String(pane.edit);
    }
  }

  // A row's "underline" colour: a one-pixel line under its text.
  function drawRowLine(g, row, cells, y, half, left) {
    if (typeof row !== 'object' || !row.underline || !cells.length) return;
    const last = cells[cells.length - 1];
    g.fillStyle = row.underline;
    g.fillRect(left, y + fontSize, (last.col + last.width) * half, 1);
  }

  const viewKind = (name, pane) => (pane && Array.isArray(pane.checks) ? 'checks'
    : pane && typeof pane.edit === 'string' ? 'edit'
    : pane && pane.image ? 'image' : pane && (typeof pane.tab === 'number' || name === 'tabs') ? 'tabs' : 'grid');

  function viewFor(name, pane) {
    let view = views.get(name);
    const kind = viewKind(name, pane);
    if (view && view.kind === kind) return view;
    const kinds = { checks: ChecksView, edit: EditView, image: ImageView, tabs: TabView, grid: GridView };
    view = new kinds[kind](name);
    view.kind = kind;
    views.set(name, view);
    return view;
  }

  // The layout: a pane's name, a split {"split":"lr"|"tb","a","b","at","min"} (with
  // "name" and "report", a drag's end is sent as the input "select" of that name, x =
  // the first cell's size), a column {"stack":[...]} or a line {"row":[...]} whose last
  // member takes the rest.
  function build(layout) {
    if (typeof layout === 'string') {
      const pane = state.panes ? state.panes[layout] : null;
      return viewFor(layout, pane).node;
    }
    if (layout && layout.stack) {
      const column = el('div', 'zk-pane');
      layout.stack.forEach((member, i) => {
        const node = build(member);
        if (i === layout.stack.length - 1) {
          const rest = el('div', 'zk-rest');
          rest.appendChild(node);
          column.appendChild(rest);
        } else {
          node.style.flex = 'none';
          if (node.classList.contains('zk-pane')) node.style.position = 'relative';
          column.appendChild(node);
        }
      });
      return column;
    }
    if (layout && layout.row) {
      // Side by side, the last member taking the rest of the width.
      const line = el('div', 'zk-row');
      layout.row.forEach((member, i) => {
        const node = build(member);
        if (i === layout.row.length - 1) node.classList.add('zk-rest');
        else node.style.flex = 'none';
        line.appendChild(node);
      });
      return line;
    }
    if (layout && layout.split) return makeSplit(layout, build);
    return el('div');
  }

  function defaultLayout() {
    const names = Object.keys(state.panes || {});
    if (!names.length) return null;
    const tabs = names.filter((n) => n === 'tabs');
    const rest = names.filter((n) => n !== 'tabs');
    let layout = rest.length ? rest[rest.length - 1] : null;
    for (let i = rest.length - 2; i >= 0; --i) layout = { split: 'lr', a: rest[i], b: layout, at: 240 };
    if (tabs.length) layout = layout ? { stack: ['tabs', layout] } : 'tabs';
    return layout;
  }

  function renderPanes() {
    const layout = state.layout || defaultLayout();
    // A pane that changes its kind (a window that opens) is built anew.
    const key = JSON.stringify(layout) + '|' +
      Object.entries(state.panes || {}).map(([n, p]) => n + ':' + viewKind(n, p)).join(',');
    if (key !== layoutKey) {
      layoutKey = key;
      views.clear();
      splits.clear();
      splitList.length = 0;
      main.replaceChildren();
      if (layout) main.appendChild(build(layout));
    }
    for (const [name, view] of views) {
      const pane = state.panes ? state.panes[name] : null;
      if (pane) view.update(pane);
    }
    placeSplits();
  }

  // ---- dialogs ----

  let dialogNode = null;
  let dialogKey = '';

  function renderDialog() {
    const dialog = state.dialog;
    const key = dialog ? JSON.stringify(dialog) : '';
    if (key === dialogKey) return;
    dialogKey = key;
    if (dialogNode) dialogNode.remove();
    dialogNode = null;
    if (!dialog) return;
    const overlay = el('div', 'zk-overlay');
    const box = el('div', 'zk-dialog');
    overlay.appendChild(box);
    if (dialog.caption) box.appendChild(el('div', 'zk-caption', dialog.caption));
    // Alt with an underlined letter: a label's focuses the field after it, a check
    // box's turns it, a button's presses it.
    const keys = new Map();
    const labels = [];
    for (const text of dialog.texts || []) {
      const { node, key } = accessText(text);
      const p = el('p');
      p.appendChild(node);
      box.appendChild(p);
      if (key) labels.push([key, p]);
    }
    let value = () => '';
    if (dialog.kind === 'checks') {
      // Check boxes {"text","checked"}: the answer is one '0' or '1' per box.
      const boxes = (dialog.checks || []).map((check) => {
        const label = el('label', 'zk-dialog-check');
        const input = el('input');
        input.type = 'checkbox';
        input.checked = !!check.checked;
        const { node, key } = accessText(check.text || '');
        label.append(input, node);
        if (key && !keys.has(key)) keys.set(key, () => input.click());
        box.appendChild(label);
        return input;
      });
      value = () => boxes.map((b) => (b.checked ? '1' : '0')).join('');
    } else if (dialog.kind === 'colour') {
      const input = el('input');
      input.type = 'color';
      input.value = dialog.edit || '#000000';
      box.appendChild(input);
      value = () => input.value;
    } else if (dialog.kind === 'open' || dialog.kind === 'save' || dialog.kind === 'folder') {
      value = pathChooser(box, dialog);
    } else if (typeof dialog.edit === 'string') {
      const input = el('input');
      input.type = 'text';
      input.value = dialog.edit;
      box.appendChild(input);
      // A combo box's list: the edit offers its entries.
      if (Array.isArray(dialog.choices)) {
        const list = el('datalist');
        list.id = 'zk-choices';
        for (const choice of dialog.choices) {
          const option = el('option');
          option.value = String(choice);
          list.appendChild(option);
        }
        input.setAttribute('list', list.id);
        box.appendChild(list);
      }
      value = () => input.value;
    }
    const buttons = el('div', 'zk-buttons');
    const answer = (id) => post('dialog', { button: id, text: value() });
    for (const b of dialog.buttons || []) {
      const button = el('button');
      const { node, key } = accessText(b.text || '');
      button.appendChild(node);
      button.dataset.button = b.id;
      button.addEventListener('click', () => answer(b.id));
      if (key && !keys.has(key)) keys.set(key, () => answer(b.id));
      buttons.appendChild(button);
    }
    box.appendChild(buttons);
    const fields = [...box.querySelectorAll('input')];
    for (const [key, p] of labels) {
      const field = fields.find((f) => p.compareDocumentPosition(f) & Node.DOCUMENT_POSITION_FOLLOWING);
      if (field && !keys.has(key)) keys.set(key, () => field.focus());
    }
    overlay.addEventListener('keydown', (e) => {
      const key = (e.key || '').toLowerCase();
      if (e.altKey && keys.has(key)) {
        e.preventDefault();
        keys.get(key)();
        return;
      }
      const ids = (dialog.buttons || []).map((b) => b.id);
      if (e.key === 'Escape' && ids.length) answer(ids.includes(2) ? 2 : ids[ids.length - 1]);
      if (e.key === 'Enter' && ids.length && e.target.tagName !== 'BUTTON') answer(ids[0]);
    });
    document.body.appendChild(overlay);
    dialogNode = overlay;
    const first = box.querySelector('input, button');
    if (first) first.focus();
  }

  // A file dialog's chooser: the runtime lists its folders; the page only walks them.
  // Up from the runtime's roots (game, save, documents) is the list of those roots,
  // whose entries carry their own paths; null asks for the game folder.
  function pathChooser(box, dialog) {
    const input = el('input');
    input.type = 'text';
    const list = el('div', 'zk-files');
    box.append(list, input);
    let folder = '';
    let shown = false;
    const join = (name) => (!folder ? name : (folder.endsWith('/') ? folder : folder + '/') + name);
    const target = (entry) => entry.path || join(entry.name);
    const open = async (path) => {
      let listing = null;
      try {
        const answer = await fetch(address('/kit/files', path === null ? {} : { path }));
        if (answer.ok) listing = await answer.json();
      } catch (e) {
        listing = null;
      }
      if (!listing || !listing.ok) {
        // A start the runtime does not show: the game folder instead.
        if (!shown && path !== null) open(null);
        return;
      }
      shown = true;
      folder = listing.path;
      list.replaceChildren();
      if (typeof listing.parent === 'string') {
        const up = el('div', 'zk-dir', '..');
        up.addEventListener('dblclick', () => open(listing.parent));
        list.appendChild(up);
      }
      for (const entry of listing.entries) {
        if (dialog.kind === 'folder' && !entry.dir) continue;
        const row = el('div', entry.dir ? 'zk-dir' : null, entry.name);
        row.addEventListener('click', () => {
          for (const other of list.children) other.classList.remove('zk-picked');
          row.classList.add('zk-picked');
          input.value = entry.dir && dialog.kind !== 'folder' ? input.value : target(entry);
        });
        row.addEventListener('dblclick', () => {
          if (entry.dir) open(target(entry));
        });
        list.appendChild(row);
      }
      if (dialog.kind === 'folder' || !input.value) input.value = dialog.kind === 'folder' ? folder : '';
    };
    const start = dialog.edit || '';
    const slash = start.lastIndexOf('/');
    if (dialog.kind !== 'folder' && slash >= 0) {
      input.value = start;
      open(start.slice(0, slash) || '/');
    } else {
      open(start || null);
    }
    return () => (input.value && !input.value.startsWith('/') ? join(input.value) : input.value);
  }

  // ---- the whole page ----

  const closedNode = el('div', 'zk-closed');
  const openButton = el('button', null, 'Open');
  openButton.addEventListener('click', () => post('open'));
  closedNode.appendChild(openButton);

  function render() {
    if (ended) return;
    document.title = state.title || NAME;
    if (typeof state.font_size === 'number' && state.font_size !== fontSize) {
      fontSize = state.font_size;
      layoutKey = '';
    }
    renderMenu();
    renderToolbar();
    renderStatus();
    renderPanes();
    renderDialog();
    if (!state.open) main.appendChild(closedNode);
    else closedNode.remove();
    resized();
  }

  // The page's grid (the text pane the state names in "grid", else the tallest) and
  // its browser window, for the runtime.
  let sizeTimer = 0;
  // The last grid told, until the state after it is drawn.
  let sizing = Promise.resolve();
  function resized() {
    clearTimeout(sizeTimer);
    sizeTimer = setTimeout(sendSize, 50);
  }

  function sendSize() {
    placeSplits();
    for (const view of views.values()) if (view.kind === 'grid') view.draw();
    const grids = [...views.values()].filter((v) => v.kind === 'grid' && v.canvas.clientHeight > 0);
    const named = grids.find((v) => v.name === state.grid);
    const grid = named || grids.sort((a, b) => b.gridRows() - a.gridRows())[0];
    if (!grid || !state || !state.open) return Promise.resolve();
    const size = {
      rows: grid.gridRows(), cols: grid.gridCols(),
      x: window.screenX, y: window.screenY, w: window.outerWidth, h: window.outerHeight,
      own: OWN_WINDOW ? 1 : 0,
    };
    const key = JSON.stringify(size);
    if (key === sizeSent) return sizing;
    sizeSent = key;
    sizing = post('size', size);
    return sizing;
  }

  window.addEventListener('resize', resized);
  // A window of its own that moves tells no event: its place is looked at now and then.
  if (OWN_WINDOW) {
    let at = '';
    setInterval(() => {
      const now = window.screenX + ',' + window.screenY;
      if (now !== at) resized();
      at = now;
    }, 500);
  }
  window.addEventListener('pagehide', () => {
    navigator.sendBeacon(apiAddress('close'));
  });

  // What the page shows, for its own checks.
  window.zkit = {
    state: () => state,
    view: (name) => views.get(name),
    split: (name) => splits.get(name),
    cells: (name, row) => (views.get(name) && views.get(name).drawn[row]) || [],
    refresh,
    post,
    rules: { cellWidth, clampSplitLeft, clampBorder },
    ownWindow: OWN_WINDOW,
    // Lays the page out for its window as it is now, tells the runtime a grid that
    // changed (or waits for the one on its way) and draws the runtime's next state;
    // true when a new grid went meanwhile, so a check of a window it sized calls it
    // until nothing new goes.
    layout: async () => {
      const told = sizeSent;
      clearTimeout(sizeTimer);
      await sendSize();
      await refresh();
      return sizeSent !== told;
    },
    endedAt: () => endedAt,
    lostAt: () => lostAt,
    lostWaitMs: () => lostWaitMs,
    ready: null,
  };

  const face = new FontFace('ZornaGothic', 'url(' + address('/kit/face') + ')');
  face.load().then((loaded) => {
    document.fonts.add(loaded);
    for (const view of views.values()) if (view.kind === 'grid') view.draw();
  }, () => {});

  // A lost stream may be a game that has ended; a stream the runtime closed or refused
  // while it still answers is opened again after a pause, so that a game at its limit
  // of streams is not asked again and again.
  const kStreamAgainMs = 1000;
  let events = null;
  let listenAgain = null;
  function listen() {
    listenAgain = null;
    events = new EventSource(address('/api/events'));
    events.onmessage = (e) => {
      if (e.data === NAME) refresh();
    };
    events.onerror = async () => {
      if (await confirmGone()) return;
      if (events.readyState === EventSource.CLOSED && !listenAgain)
        listenAgain = setTimeout(() => {
          if (!ended) listen();
        }, kStreamAgainMs);
    };
  }
  if (!cameEnded) listen();

  // A window of its own goes where the window was left, kept on the screen; once, as
  // the page opens.
  let placed = false;
  function applyPlacement() {
    const p = state && state.placement;
    if (placed || !OWN_WINDOW || !p || typeof p.w !== 'number' || typeof p.h !== 'number') return;
    placed = true;
    const area = { x: screen.availLeft || 0, y: screen.availTop || 0,
      w: screen.availWidth || p.w, h: screen.availHeight || p.h };
    const w = clampBorder(p.w, MIN_WINDOW, area.w);
    const h = clampBorder(p.h, MIN_WINDOW, area.h);
    try {
      window.resizeTo(w, h);
      if (typeof p.x === 'number' && typeof p.y === 'number')
        window.moveTo(clampBorder(p.x, area.x, area.x + area.w - w),
          clampBorder(p.y, area.y, area.y + area.h - h));
    } catch (e) {
      // A browser that refuses keeps the window where it is.
    }
  }

  window.zkit.ready = (async () => {
    if (cameEnded) {
      endGame();
      return;
    }
    await refresh();
    // A game too busy to answer (503) is asked again: the page opens on its state.
    for (let tries = 0; !state && !ended && tries < 40; ++tries) {
      await new Promise((resolve) => setTimeout(resolve, 250));
      await refresh();
    }
    if (ended) return;
    if (state && !state.open) await post('open');
    applyPlacement();
    await new Promise((resolve) => setTimeout(resolve, 120));
    await sendSize();
    if (refreshing) await refreshing;
  })();
};
if (document.readyState === 'loading')
  document.addEventListener('DOMContentLoaded', startKit);
else
  startKit();
