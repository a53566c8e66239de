/* The sample release's Korvel7.exe for Windows: notes beside itself that it
   was started, as the Linux sample's script does. KV_SAMPLE_VERSION names the
   release it belongs to. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show) {
  (void)instance, (void)previous, (void)command_line, (void)show;
  wchar_t marker[MAX_PATH + 32], part[MAX_PATH + 40], folder[MAX_PATH];
  DWORD n = GetModuleFileNameW(NULL, marker, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  wchar_t* slash = wcsrchr(marker, L'\\');
  if (!slash) return 1;
  wcscpy(slash + 1, L"Korvel7-started.txt");
  swprintf(part, sizeof part / sizeof *part, L"%ls.part", marker);
  if (!GetCurrentDirectoryW(MAX_PATH, folder)) folder[0] = 0;
  FILE* out = _wfopen(part, L"w");
  if (!out) return 1;
  fprintf(out, "Korvel Tools %s started in %ls\n", KV_SAMPLE_VERSION, folder);
  if (fclose(out) != 0) return 1;
  return MoveFileExW(part, marker, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
