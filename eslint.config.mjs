// Lint for the client and the end-to-end tests: only rules that catch real faults (unused
// values, floating promises are left to review), so a warning is worth reading.
import tseslint from 'typescript-eslint';
import vue from 'eslint-plugin-vue';

export default tseslint.config(
  { ignores: ['client/dist/**', 'node_modules/**', 'build/**', 'build-asan/**', '.run/**'] },
  {
    files: ['client/**/*.{ts,vue}', 'e2e/**/*.{ts,mjs}'],
    extends: [...tseslint.configs.recommended, ...vue.configs['flat/essential']],
    languageOptions: { parserOptions: { parser: tseslint.parser, extraFileExtensions: ['.vue'] } },
    rules: {
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      'vue/multi-word-component-names': 'off',
      '@typescript-eslint/no-unused-expressions': ['error', { allowShortCircuit: true, allowTernary: true }],
    },
  },
);
