// Every key the page stores (local storage, the data file) begins with this.
export const PREFIX = 'ferrowick_';
