// A shop's shelf as the back office sends it: products with Russian, Kazakh
// and English titles (most have all three, some only Russian), skus by
// department, 13-digit barcodes with Kazakhstan's prefix (some products have
// none), prices, stock counts and store picture addresses. The same count
// always gives the same shelf.
import type { PosProduct } from '../../interface/api/wire';

interface Kind {
  sku: string;
  ru: string;
  kk: string;
  en: string;
  sizes: string[];
}

const kinds: Kind[] = [
  { sku: 'MLK', ru: 'Молоко', kk: 'Сүт', en: 'Milk', sizes: ['0,5 л', '1 л', '2 л'] },
  { sku: 'KEF', ru: 'Кефир', kk: 'Айран', en: 'Kefir', sizes: ['0,5 л', '1 л'] },
  { sku: 'BRD', ru: 'Хлеб', kk: 'Нан', en: 'Bread', sizes: ['400 г', '600 г'] },
  {
    sku: 'TEA',
    ru: 'Чай чёрный',
    kk: 'Қара шай',
    en: 'Black tea',
    sizes: ['100 г', '250 г', '25 пак.'],
  },
  { sku: 'TEG', ru: 'Чай зелёный', kk: 'Көк шай', en: 'Green tea', sizes: ['100 г', '25 пак.'] },
  { sku: 'SUG', ru: 'Сахар', kk: 'Қант', en: 'Sugar', sizes: ['1 кг', '5 кг'] },
  {
    sku: 'FLR',
    ru: 'Мука пшеничная',
    kk: 'Бидай ұны',
    en: 'Wheat flour',
    sizes: ['1 кг', '2 кг', '10 кг'],
  },
  { sku: 'RIC', ru: 'Рис', kk: 'Күріш', en: 'Rice', sizes: ['800 г', '1 кг'] },
  { sku: 'BCK', ru: 'Гречка', kk: 'Қарақұмық', en: 'Buckwheat', sizes: ['800 г'] },
  {
    sku: 'OIL',
    ru: 'Масло подсолнечное',
    kk: 'Күнбағыс майы',
    en: 'Sunflower oil',
    sizes: ['1 л', '5 л'],
  },
  { sku: 'BTR', ru: 'Масло сливочное', kk: 'Сары май', en: 'Butter', sizes: ['180 г', '400 г'] },
  {
    sku: 'EGG',
    ru: 'Яйца куриные',
    kk: 'Тауық жұмыртқасы',
    en: 'Chicken eggs',
    sizes: ['10 шт', '30 шт'],
  },
  { sku: 'MTN', ru: 'Баранина', kk: 'Қой еті', en: 'Mutton', sizes: ['1 кг'] },
  { sku: 'BEF', ru: 'Говядина', kk: 'Сиыр еті', en: 'Beef', sizes: ['1 кг'] },
  { sku: 'HRS', ru: 'Казы', kk: 'Қазы', en: 'Horse sausage', sizes: ['500 г', '1 кг'] },
  { sku: 'CHS', ru: 'Сыр', kk: 'Ірімшік', en: 'Cheese', sizes: ['200 г', '500 г'] },
  { sku: 'KRT', ru: 'Курт', kk: 'Құрт', en: 'Kurt', sizes: ['100 г', '250 г'] },
  { sku: 'KMS', ru: 'Кумыс', kk: 'Қымыз', en: 'Kumis', sizes: ['0,5 л', '1 л'] },
  { sku: 'SHB', ru: 'Шубат', kk: 'Шұбат', en: 'Shubat', sizes: ['0,5 л', '1 л'] },
  { sku: 'APL', ru: 'Яблоки апорт', kk: 'Апорт алмасы', en: 'Aport apples', sizes: ['1 кг'] },
  { sku: 'POT', ru: 'Картофель', kk: 'Картоп', en: 'Potatoes', sizes: ['1 кг', '5 кг'] },
  { sku: 'ONI', ru: 'Лук репчатый', kk: 'Пияз', en: 'Onions', sizes: ['1 кг'] },
  {
    sku: 'CHC',
    ru: 'Шоколад молочный',
    kk: 'Сүтті шоколад',
    en: 'Milk chocolate',
    sizes: ['90 г', '200 г'],
  },
  { sku: 'CND', ru: 'Конфеты', kk: 'Кәмпиттер', en: 'Sweets', sizes: ['200 г', '1 кг'] },
  {
    sku: 'WTR',
    ru: 'Вода питьевая',
    kk: 'Ауыз су',
    en: 'Drinking water',
    sizes: ['0,5 л', '1,5 л', '5 л'],
  },
  { sku: 'JCE', ru: 'Сок яблочный', kk: 'Алма шырыны', en: 'Apple juice', sizes: ['0,2 л', '1 л'] },
  {
    sku: 'SOD',
    ru: 'Газированный напиток',
    kk: 'Газдалған сусын',
    en: 'Soda',
    sizes: ['0,5 л', '1,5 л'],
  },
  {
    sku: 'CFE',
    ru: 'Кофе растворимый',
    kk: 'Ерігіш кофе',
    en: 'Instant coffee',
    sizes: ['95 г', '190 г'],
  },
  {
    sku: 'SOP',
    ru: 'Мыло туалетное',
    kk: 'Хош иісті сабын',
    en: 'Toilet soap',
    sizes: ['90 г', '4 шт'],
  },
  { sku: 'SHM', ru: 'Шампунь', kk: 'Сусабын', en: 'Shampoo', sizes: ['250 мл', '400 мл'] },
  {
    sku: 'PWD',
    ru: 'Стиральный порошок',
    kk: 'Кір жуғыш ұнтақ',
    en: 'Washing powder',
    sizes: ['450 г', '3 кг'],
  },
  {
    sku: 'NPK',
    ru: 'Салфетки бумажные',
    kk: 'Қағаз майлықтар',
    en: 'Paper napkins',
    sizes: ['100 шт'],
  },
  { sku: 'BRS', ru: 'Баурсаки', kk: 'Бауырсақ', en: 'Baursak', sizes: ['300 г'] },
  { sku: 'HNY', ru: 'Мёд горный', kk: 'Тау балы', en: 'Mountain honey', sizes: ['250 г', '500 г'] },
  { sku: 'NDL', ru: 'Лапша', kk: 'Кеспе', en: 'Noodles', sizes: ['400 г'] },
];

const brands: [string, string][] = [
  ['Фуд Мастер', 'Food Master'],
  ['Адал', 'Adal'],
  ['Береке', 'Bereke'],
  ['Рахат', 'Rakhat'],
  ['Баян Сулу', 'Bayan Sulu'],
  ['Эмиль', 'Emil'],
  ['Айналайын', 'Ainalaiyn'],
  ['Шин-Лайн', 'Shin-Line'],
  ['Жетісу', 'Zhetisu'],
  ['Алтын Дән', 'Altyn Dan'],
  ['Тасты', 'Tasty'],
  ['Өркен', 'Orken'],
  ['Ұлы Дала', 'Uly Dala'],
  ['Іле', 'Ile'],
  ['Көкшетау', 'Kokshetau'],
  ['Қостанай', 'Kostanay'],
];

const variants: [string, string, string][] = [
  ['', '', ''],
  ['классический', 'классикалық', 'classic'],
  ['отборный', 'таңдаулы', 'select'],
  ['домашний', 'үй', 'homemade'],
  ['эконом', 'үнемді', 'economy'],
  ['премиум', 'премиум', 'premium'],
  ['с пониженной жирностью', 'майлылығы төмен', 'low fat'],
  ['органический', 'органикалық', 'organic'],
];

/** A small fast generator with a fixed seed, so every run sees the same shelf. */
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** A 13-digit barcode with Kazakhstan's 487 prefix and its check digit. */
function barcode(serial: number): string {
  const body = `487${String(serial).padStart(9, '0')}`;
  let sum = 0;
  for (let i = 0; i < 12; i += 1) sum += Number(body[i]) * (i % 2 ? 3 : 1);
  return `${body}${(10 - (sum % 10)) % 10}`;
}

function hex(next: () => number, length: number): string {
  let text = '';
  for (let i = 0; i < length; i += 1) text += Math.floor(next() * 16).toString(16);
  return text;
}

export function makeShelf(count: number): PosProduct[] {
  const next = random(count);
  const pick = <T>(list: T[]): T => list[Math.floor(next() * list.length)];
  const products: PosProduct[] = [];
  for (let i = 0; i < count; i += 1) {
    const kind = pick(kinds);
    const [brandRu, brandEn] = pick(brands);
    const [variantRu, variantKk, variantEn] = pick(variants);
    const size = pick(kind.sizes);
    const join = (...parts: string[]) => parts.filter(Boolean).join(' ');
    const titles: PosProduct['titleTranslations'] = {
      ru: join(kind.ru, variantRu, `«${brandRu}»`, size),
    };
    if (next() < 0.85) {
      titles.kk = join(`«${brandRu}»`, variantKk, kind.kk.toLowerCase(), size);
      titles.en = join(brandEn, variantEn, kind.en.toLowerCase(), size.replace(',', '.'));
    }
    products.push({
      id: `${hex(next, 8)}-${hex(next, 4)}-4${hex(next, 3)}-a${hex(next, 3)}-${hex(next, 12)}`,
      sku: `${kind.sku}-${String(i + 1).padStart(6, '0')}`,
      barcode: next() < 0.9 ? barcode(100_000 + i) : null,
      titleTranslations: titles,
      price: Math.round(150 + next() * 9850),
      available: next() < 0.1 ? null : Math.floor(next() * 200) - 5,
      imageUrl:
        next() < 0.6
          ? `/api/v1/public/store-assets/t-1/products/${hex(next, 16)}-w1200.webp`
          : null,
    });
  }
  return products;
}

/**
 * What a cashier types, key by key: Russian, Kazakh and English names, a
 * brand, a sku and a scanned barcode of a product on a shelf of `count`.
 */
export function typedQueries(count: number): string[] {
  return [
    'молоко',
    'қазы',
    'шоколад',
    'сүт',
    'apple',
    'береке',
    `brd-${String(Math.max(1, Math.floor(count / 3))).padStart(6, '0')}`,
    barcode(100_000 + Math.floor(count / 2)),
  ];
}
