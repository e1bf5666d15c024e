// The owner's home and dashboard.
import type { FeatureManifest } from '../../sync';

export { provideOverviewSections, type Section } from './sections';

export const overview: FeatureManifest = {
  name: 'overview',
  modules: [
    { key: 'dashboard', label: 'Main page', roles: ['owner'], screen: () => import('./DashboardView.vue') },
    {
      key: 'home',
      label: 'Home',
      roles: ['owner'],
      rail: true,
      route: { name: 'home', icon: 'home' },
      screen: () => import('./HomeView.vue'),
    },
  ],
  paletteActions: [{ key: 'board', title: 'Operations Board', module: 'dashboard' }],
};
