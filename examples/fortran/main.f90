! The C interface of the model from Fortran: one point at a pion angle, the
! unseparated cross section, the phi distribution at a given -t, a point
! below threshold, and a batch of the console's 180 grid angles on two
! threads. The numbers are printed with 17 significant digits (they read
! back to the very doubles).
program pep_example
  use, intrinsic :: iso_c_binding, only: c_int, c_double, c_size_t, c_loc, c_null_ptr
  use, intrinsic :: iso_fortran_env, only: error_unit
  use pep_c
  implicit none

  integer, parameter :: angle_count = 180
  character(len=*), parameter :: real_line = '(a, es24.16e3, a)'
  type(pep_cutoffs) :: cutoffs
  type(pep_point_result) :: r
  type(pep_batch_points) :: points
  type(pep_batch_results) :: results
  type(pep_batch_summary) :: summary
  real(c_double), target :: w(angle_count), q2(angle_count), theta(angle_count), &
       dsig_t(angle_count)
  integer :: i

  cutoffs = pep_cutoffs(0.6_c_double, 0.8_c_double, 0.843_c_double)
  write (*, '(a, a)') 'version = ', pep_version()

  ! W = 2.22 GeV, Q^2 = 1.60 GeV^2, theta = 30 degrees.
  call check(pep_evaluate_at_angle(cutoffs, 2.22_c_double, 1.60_c_double, grid_angle(30), &
       PEP_CHECKED, r), 'point')
  write (*, '(a, i0, 3a)') 'status(30 deg) = ', r%status, ' (', pep_status_text(r%status), ')'
  write (*, real_line) '-t(30 deg) = ', r%minus_t, ' GeV^2'
  write (*, real_line) 'dsigma_T/dt(30 deg) = ', r%dsig_t_dt, ' ub/GeV^2'
  write (*, real_line) 'dsigma_L/dt(30 deg) = ', r%dsig_l_dt, ' ub/GeV^2'
  write (*, real_line) 'dsigma_TT/dt(30 deg) = ', r%dsig_tt_dt, ' ub/GeV^2'
  write (*, real_line) 'dsigma_LT/dt(30 deg) = ', r%dsig_lt_dt, ' ub/GeV^2'

  ! dsigma_U/dt at W = 1.95 GeV, Q^2 = 0.60 GeV^2, eps = 0.70, 30 degrees.
  call check(pep_evaluate_at_angle(cutoffs, 1.95_c_double, 0.60_c_double, grid_angle(30), &
       PEP_CHECKED, r), 'point')
  write (*, real_line) 'dsigma_U/dt(W 1.95, Q^2 0.60, eps 0.70, 30 deg) = ', &
       pep_dsigma_u_dt(r, 0.70_c_double), ' ub/GeV^2'

  ! dsigma/dt at W = 2.22 GeV, Q^2 = 1.60 GeV^2, -t = 0.20 GeV^2, eps = 0.50.
  call check(pep_evaluate_at_minus_t(cutoffs, 2.22_c_double, 1.60_c_double, 0.20_c_double, &
       PEP_CHECKED, r), 'point')
  write (*, real_line) 'dsigma/dt(-t 0.20, eps 0.50, phi 45 deg) = ', &
       pep_dsigma_dt(r, 0.50_c_double, 45.0_c_double), ' ub/GeV^2'

  ! Below threshold: a status and NaN values, no error.
  call check(pep_evaluate_at_angle(cutoffs, 1.0_c_double, 1.0_c_double, grid_angle(30), &
       PEP_CHECKED, r), 'point')
  write (*, '(a, i0, 3a)') 'status(W 1.0) = ', r%status, ' (', pep_status_text(r%status), ')'

  ! A batch: the 180 grid angles at W = 2.22 GeV, Q^2 = 1.60 GeV^2.
  w = 2.22_c_double
  q2 = 1.60_c_double
  do i = 1, angle_count
     theta(i) = grid_angle(i - 1)
  end do
  points = pep_batch_points(int(angle_count, c_size_t), c_loc(w), c_loc(q2), c_loc(theta), &
       PEP_THETA, c_null_ptr, c_null_ptr)
  results = no_results()
  results%dsig_t_dt = c_loc(dsig_t)
  call check(pep_evaluate_batch(cutoffs, points, results, pep_batch_options(2, PEP_CHECKED), &
       summary), 'batch')
  write (*, '(a, i0, a, i0, a, i0, a)') 'batch: ', summary%points, ' points, ', &
       summary%status_counts(PEP_OK), ' ok, ', summary%threads_used, ' threads'
  write (*, real_line) 'batch dsigma_T/dt(90 deg) = ', dsig_t(91), ' ub/GeV^2'

contains

  ! The console's grid angle of i degrees, rad.
  pure function grid_angle(i) result(angle)
    integer, intent(in) :: i
    real(c_double) :: angle
    ! The console's grid angles: i degrees with the model's single-precision pi.
    angle = pep_radians_from_degrees(real(i, c_double))
  end function grid_angle

  subroutine check(error, what)
    integer(c_int), intent(in) :: error
    character(len=*), intent(in) :: what
    if (error /= PEP_ERROR_NONE) then
       write (error_unit, '(3a)') what, ': ', pep_error_text(error)
       stop 1
    end if
  end subroutine check

end program pep_example
