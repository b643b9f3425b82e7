// The debugger's index: each page opens as a window of its own, named after it, at
// its window's stored place and size; such a window can be moved and sized, a tab
// cannot. The browser takes these numbers for the inner size; the page then sets its
// outer one. A blocked popup leaves the link to open as it would.
'use strict';
for (const a of document.querySelectorAll('a[data-window]')) {
  a.addEventListener('click', (e) => {
    if (e.button !== 0 || e.ctrlKey || e.shiftKey || e.metaKey) return;
    const d = a.dataset;
    const features = ['popup'];
    if (d.w) features.push('width=' + d.w, 'height=' + d.h);
    if (d.x) features.push('left=' + d.x, 'top=' + d.y);
    if (window.open(a.href, 'zk-' + d.window, features.join(','))) e.preventDefault();
  });
}
