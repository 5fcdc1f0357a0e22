// Entry module of the desktop interface.
document.documentElement.dataset.ready = 'true';
