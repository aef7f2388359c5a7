// The widgets of the library that the kit uses, one module each (the whole
// library is several times their size): the drop-down, the password toggle
// and strength meter, and the alert's close button. Each module registers its
// class on `window` when evaluated.
import 'preline/plugins/dropdown';
import 'preline/plugins/toggle-password';
import 'preline/plugins/strong-password';
import 'preline/plugins/remove-element';

interface AutoInitialised {
  autoInit(): void;
}

const kitWidgets = [
  'HSDropdown',
  'HSTogglePassword',
  'HSStrongPassword',
  'HSRemoveElement',
] as const;

// The whole library's one call that initialises every widget on the page,
// standing in for it over the kit's widgets.
window.HSStaticMethods ??= {
  autoInit() {
    for (const name of kitWidgets) {
      (window as unknown as Record<string, AutoInitialised | undefined>)[name]?.autoInit();
    }
  },
};
