// The statutory-audit evidence pack an auditor asks an Indian company for, as data: one
// section (entity and legal records), its eight groups in display order, and the 27 items in
// catalogue order. Match hints are lower case and tried in the order given; only the first
// four are shown to the language model.

export interface AuditGroup {
  key: string;
  label: string;
}

export interface AuditItem {
  key: string;
  group: string;
  title: string;
  description: string;
  optional: boolean;
  hints: readonly string[];
}

export const auditSection = { key: 'entity_and_legal', title: 'Entity and legal records' } as const;

export const auditGroups: readonly AuditGroup[] = [
  { key: 'incorporation', label: 'Incorporation' },
  { key: 'tax_registrations', label: 'Tax registrations' },
  { key: 'licences', label: 'Licences' },
  { key: 'statutory_registers', label: 'Statutory registers' },
  { key: 'minutes', label: 'Minutes and resolutions' },
  { key: 'prior_year_filings', label: 'Prior year ROC filings' },
  { key: 'directors', label: 'Directors' },
  { key: 'share_capital', label: 'Share capital' },
];

const item = (key: string, group: string, title: string, description: string, optional: boolean, hints: string[]): AuditItem => ({ key, group, title, description, optional, hints });
const required = false;
const optional = true;

export const auditCatalogue: readonly AuditItem[] = [
  item('certificate_of_incorporation', 'incorporation', 'Certificate of Incorporation', 'RoC Certificate of Incorporation (CIN).', required, [
    'certificate of incorporation',
    'incorporation certificate',
    'cin',
    'corporate identity number',
    'registrar of companies',
  ]),
  item('moa', 'incorporation', 'Memorandum of Association', 'MoA, latest amended.', required, ['memorandum of association', 'memorandum', 'moa', 'inc-33', 'e-memorandum', 'e-moa']),
  item('aoa', 'incorporation', 'Articles of Association', 'AoA, latest amended.', required, [
    'articles of association',
    'aoa',
    'inc-34',
    'inc-31',
    'e-articles of association',
    'e-aoa',
    'form no. inc-34',
  ]),
  item('pan', 'tax_registrations', 'PAN', 'Permanent Account Number allotment / PAN card.', required, [
    'permanent account number',
    'pan card',
    'pan allotment',
    'income tax department',
    'income-tax department',
  ]),
  item('tan', 'tax_registrations', 'TAN', 'Tax Deduction Account Number allotment.', required, ['tax deduction account number', 'tan allotment', 'tan letter']),
  item('gst_registration', 'tax_registrations', 'GST registration certificate', 'GST REG-06 or registration certificate.', required, [
    'gst registration',
    'gstin',
    'gst certificate',
    'reg-06',
    'registration certificate',
    'goods and services tax',
  ]),
  item('iec', 'licences', 'IEC', 'Importer Exporter Code. Mark not applicable if the company does not export.', optional, [
    'importer exporter code',
    'import export code',
    'iec certificate',
    'dgft',
  ]),
  item('shops_establishment', 'licences', 'Shops and Establishment / factory licence', 'State shops licence or factory licence, if applicable.', optional, [
    'shops and establishment',
    'shop and establishment',
    'factory licence',
    'factory license',
    'labour licence',
  ]),
  item('register_members', 'statutory_registers', 'Register of members (s.88)', 'Statutory register of members.', required, ['register of members', 'members register', 'shareholders register']),
  item('register_directors_kmp', 'statutory_registers', 'Register of directors and KMP (s.88)', 'Statutory register of directors and key managerial personnel.', required, [
    'register of directors',
    'directors register',
    'kmp register',
    'key managerial personnel',
  ]),
  item('register_charges', 'statutory_registers', 'Register of charges (s.85)', 'Statutory register of charges.', required, ['register of charges', 'charges register', 'section 85']),
  item('register_related_party_contracts', 'statutory_registers', 'Register of related-party contracts (s.189)', 'Register of contracts with related parties.', required, [
    'register of contracts',
    'related party register',
    'related-party contracts',
    'section 189',
    's.189',
  ]),
  item('board_minutes', 'minutes', 'Board meeting minutes', 'Minutes of all Board meetings for the financial year.', required, [
    'board minutes',
    'board meeting minutes',
    'minutes of the board',
    'board of directors minutes',
  ]),
  item('agm_minutes', 'minutes', 'AGM minutes', 'Minutes of the annual general meeting.', required, ['agm minutes', 'annual general meeting', 'minutes of the agm']),
  item('egm_minutes', 'minutes', 'EGM minutes', 'Minutes of any extraordinary general meeting. Mark not applicable if none.', optional, [
    'egm minutes',
    'extraordinary general meeting',
    'minutes of the egm',
  ]),
  item('board_resolution_accounts', 'minutes', 'Board resolution approving the accounts', 'Board resolution that approves the financial statements.', required, [
    'approval of accounts',
    'approving the accounts',
    'adoption of accounts',
    'financial statements approved',
    'board resolution accounts',
  ]),
  item('aoc4_prior', 'prior_year_filings', 'AOC-4 (prior year)', 'Prior year AOC-4 filing and acknowledgement.', required, ['aoc-4', 'aoc4', 'form aoc']),
  item('mgt7_prior', 'prior_year_filings', 'MGT-7 / MGT-7A (prior year)', 'Prior year annual return.', required, ['mgt-7a', 'mgt-7', 'mgt7a', 'mgt7', 'annual return']),
  item('adt1_prior', 'prior_year_filings', 'ADT-1 (prior year)', 'Prior year auditor appointment filing.', required, ['adt-1', 'adt1', 'appointment of auditor']),
  item('filing_challans_prior', 'prior_year_filings', 'ROC filing challans (prior year)', 'Payment challans for prior year ROC filings.', required, [
    'mca challan',
    'roc challan',
    'filing challan',
    'srn challan',
  ]),
  item('dir8', 'directors', 'DIR-8 from each director', 'Director disclosures of non-disqualification.', required, ['dir-8', 'dir8', 'form dir-8']),
  item('mbp1', 'directors', 'MBP-1 from each director', 'Director disclosures of interest.', required, ['mbp-1', 'mbp1', 'form mbp', 'disclosure of interest']),
  item('din_disqualification', 'directors', 'DIN status / s.164(2) check', 'DIN status and disqualification check under section 164(2).', required, [
    'din status',
    'director identification number',
    'disqualification',
    'section 164',
    's.164',
  ]),
  item('allotment_pas3', 'share_capital', 'Allotment records / PAS-3', 'Allotment records and PAS-3. Mark not applicable if no allotment this year.', optional, [
    'pas-3',
    'pas3',
    'return of allotment',
    'allotment of shares',
  ]),
  item('share_certificates', 'share_capital', 'Share certificates', 'Issued share certificates.', required, ['share certificate', 'share certificates']),
  item('cap_table', 'share_capital', 'Cap table', 'Current capitalisation table.', required, ['cap table', 'capitalisation table', 'capitalization table', 'shareholding pattern']),
  item('esop', 'share_capital', 'ESOP scheme documents', 'ESOP scheme, grant letters. Mark not applicable if no ESOP.', optional, [
    'esop',
    'employee stock option',
    'stock option scheme',
    'grant letter',
  ]),
];

const byKey = new Map(auditCatalogue.map((entry) => [entry.key, entry]));

export function auditItem(key: string): AuditItem | undefined {
  return byKey.get(key);
}
